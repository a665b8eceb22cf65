// ZID server foreground: ZidsPoll, which the cycle calls once per cycle to take in what the I/O
// thread reported and to deliver due data; the foreground's own client table that every client
// question reads; the wait for I/O work; the foreground's requests to the I/O thread; and the
// I/O statistics.
#include "zid/Zids_Internal.h"

#include <algorithm>
#include <cstdlib>

// Drains the I/O thread's records into a table of client records, then hands over to data
// delivery. Each record passes from FromIO through handleFromIO to a handler that copies what it
// needs, while requests travel the other way as small blocks put on ToIO. The table and its
// records are guarded by FgClientsMtx, with NewDataMtx taken second where the data path is
// concerned, and the query functions hold the client lock while they read. zidsFgInit must have
// run before the locks are used, and zidsFgCleanup destroys them last.
tZidsFg zidsFg;

// ---- set-up ----

void zidsFgInit(void)
{
    tZidsFg &f = zidsFg;
    f.nFgClients = 0;
    ZID_MutexInit(&f.FgClientsMtx);
    ZID_MutexInit(&f.NewDataMtx);
    ZID_MutexInit(&f.DictEntryListMtx);
    ZID_SemCreate(&f.NewDictSem, 0);
    f.FgDict = nullptr;
    f.DictStatus = 0;
    f.ParkedValues = nullptr;
    f.PollTask = 0;
    f.ServerInfoTime = 0;
    f.lastMsg = nullptr;
    f.lastMsgLen = 0;
    f.lastMsgClient = -1;
    f.lastBig = nullptr;
    zidsSyncInit();
    for (auto &sh : f.Shares) {
        sh.clientId.store(0);
        sh.taken.store(0);
    }
    // A setting still at its negative "unset" default becomes 0, so the foreground may wait for
    // queue space unless realtime mode was asked for.
    if (ZidsCfg.InRealtimeMode < 0) ZidsCfg.InRealtimeMode = 0;
}

// Releases a client record and what it owns. The subscription items belong to the I/O thread, so a
// poll-thread caller posts their address in a ToIO_Free record; onIOSide is for cleanup, which
// frees them directly.
static void freeFgClient(tZidsFgClient *fc, bool onIOSide)
{
    if (fc->subs.items) {
        if (onIOSide) {
            free(fc->subs.items);
        } else if (void *p = zidsAllocToIO(sizeof(tToIOFree))) {
            zidsPutRec(p, tToIOFree{ToIO_Free, fc->subs.items});
            rt_queue_send(zids.ToIO, p, sizeof(tToIOFree), 0);
        }
        fc->subs.items = nullptr;
    }
    // From here on the I/O side may resize or free the big buffer, so no pointer into it may
    // remain in use.
    if (fc->bigHeld) fc->bigHeld->inFgUse = 0;
    free(fc->identity);
    zidPropertySetDestroy(fc->props);
    delete fc;
}

void zidsFgCleanup(void)
{
    tZidsFg &f = zidsFg;
    // Clients go first because freeing them marks their big buffers as returned, before
    // zidsPurgeBigBuffers deals with those buffers.
    for (int i = 0; i < f.nFgClients; i++) freeFgClient(f.FgClients[i], true);
    f.nFgClients = 0;
    zidsPurgeBigBuffers();
    free(f.ParkedValues);
    f.ParkedValues = nullptr;
    ZID_SemDestroy(f.NewDictSem);
    f.NewDictSem = nullptr;
    ZID_MutexDestroy(&f.DictEntryListMtx);
    ZID_MutexDestroy(&f.NewDataMtx);
    ZID_MutexDestroy(&f.FgClientsMtx);
}

// ---- poll thread ----

void zidsRegisterPollThread(void)
{
    // ZidsPoll repeats this on each call once the server is initialized, so the poll thread is
    // whichever thread polled or registered last.
    zidsFg.PollTask = ZID_TaskIdSelf();
}

int zidsIsPollThread(void)
{
    return zidsFg.PollTask.load() == ZID_TaskIdSelf();
}

uint64_t ZidsSetPollTask(void)
{
    zidsRegisterPollThread();
    return zidsFg.PollTask;
}

tZidsFgClient *zidsFgFind(int id)
{
    for (int i = 0; i < zidsFg.nFgClients; i++)
        if (zidsFg.FgClients[i]->id == id) return zidsFg.FgClients[i];
    return nullptr;
}

// ---- records from the I/O thread ----

static void addClient(const uint8_t *block, long len)
{
    auto r = zidsGetRec<tFromIOAdd>(block);
    // The braces zero every field, so items, bigHeld, group and identity start as null and
    // freeFgClient can take the record at any stage.
    auto *fc = new tZidsFgClient{};
    fc->id = r.clientId;
    fc->status = r.status;
    fc->chanMask = r.chanMask;
    fc->version = r.version;
    fc->peerAddr = r.peerAddr;
    fc->subs.updatesEnabled = 1;
    fc->last = ZidsNoTime;
    fc->props = zidPropertySetCreate();
    // The stated tag length is limited to what the block really holds. The fixed record is seven
    // 4-byte fields, 28 bytes, so a 60-byte block yields at most 32 bytes of tags, and a block
    // without tags yields 0.
    int tagsLen = std::min<long>(r.tagsLen, len - long(sizeof r));
    if (tagsLen > 0)
        zidConnectTags(&fc->identity, fc->props, reinterpret_cast<const char *>(block + sizeof r),
                       tagsLen);
    // Keeps identity non-null, so a null from ZidsClientIdentity means that there is no such
    // client or no server.
    if (!fc->identity) fc->identity = strdup("");
    // The client lock comes before the data lock, here as in delClient and fillStat; taking them
    // in the opposite order could deadlock.
    ZID_MutexLock(&zidsFg.FgClientsMtx);
    ZID_MutexLock(&zidsFg.NewDataMtx);
    if (zidsFg.nFgClients < ZidsMaxClients) {
        zidsShareTake(fc);
        zidsFg.FgClients[zidsFg.nFgClients++] = fc;
        // The table owns the record now; a null fc keeps the code after the unlock from freeing
        // it.
        fc = nullptr;
    }
    ZID_MutexUnlock(&zidsFg.NewDataMtx);
    ZID_MutexUnlock(&zidsFg.FgClientsMtx);
    if (fc) freeFgClient(fc, false); // cannot happen: the I/O side holds at most as many
}

static void clientStatus(const uint8_t *block)
{
    auto r = zidsGetRec<tFromIOStatus>(block);
    ZID_MutexLock(&zidsFg.FgClientsMtx);
    if (tZidsFgClient *fc = zidsFgFind(r.clientId)) {
        // zidsFgStatusChanged gets the previous status as well, since the record already holds the
        // new one. A status for an id not in the table is ignored.
        int old = fc->status;
        fc->status = r.status;
        zidsFgStatusChanged(fc, old);
    }
    ZID_MutexUnlock(&zidsFg.FgClientsMtx);
}

static void delClient(const uint8_t *block)
{
    auto r = zidsGetRec<tFromIOClient>(block);
    tZidsFgClient *fc = nullptr;
    ZID_MutexLock(&zidsFg.FgClientsMtx);
    ZID_MutexLock(&zidsFg.NewDataMtx);
    for (int i = 0; i < zidsFg.nFgClients; i++) {
        if (zidsFg.FgClients[i]->id != r.clientId) continue;
        fc = zidsFg.FgClients[i];
        // The last entry fills the gap, which keeps the table dense but changes its order:
        // deleting 3 from 3, 5, 8 leaves 8, 5. The loop ends after this, so the moved entry need
        // not be examined.
        zidsFg.FgClients[i] = zidsFg.FgClients[--zidsFg.nFgClients];
        // Sync nodes hold pointers to client records, so the client must leave its group before it
        // is freed.
        zidsSyncRemoveClient(fc);
        zidsLogDrops(fc); // a client that leaves before the run's end
        zidsShareGive(fc);
        break;
    }
    ZID_MutexUnlock(&zidsFg.NewDataMtx);
    // The message taken last may lie in this client's big buffer. Its pointers are cleared before
    // freeFgClient gives the buffer back to the I/O side.
    if (fc && fc->bigHeld && zidsFg.lastBig == fc->bigHeld) {
        zidsFg.lastBig = nullptr;
        zidsFg.lastMsg = nullptr;
        zidsFg.lastMsgLen = 0;
        zidsFg.lastMsgClient = -1;
    }
    ZID_MutexUnlock(&zidsFg.FgClientsMtx);
    if (fc) freeFgClient(fc, false);
}

static void handleFromIO(const uint8_t *block, long len)
{
    switch (zidsRecType(block)) {
    case FromIO_Echo:
        if (void *p = zidsAllocToIO(sizeof(tToIOType))) {
            zidsPutRec(p, tToIOType{ToIO_Echo});
            rt_queue_send(zids.ToIO, p, sizeof(tToIOType), 0);
        }
        break;
    case FromIO_AddClient:
        addClient(block, len);
        break;
    case FromIO_Status:
        clientStatus(block);
        break;
    case FromIO_DelClient:
        delClient(block);
        break;
    case FromIO_DictTaken:
        // The 0 says that the confirmation is handled in the foreground, not on the I/O thread.
        zidsFgDictTaken(zidsGetRec<tFromIOResult>(block).result, 0);
        break;
    case FromIO_Subscribe:
        zidsFgSubscribe(block);
        break;
    default:
        zidAbort("evalMessagesFromIO(): Unknown msg", ZidErr_Internal);
    }
}

// ---- the cycle ----

static const double AnnounceInterval_ms = 40000.0;

void ZidsPoll(double time)
{
    if (!zids.initialized) return;
    zidsRegisterPollThread();
    double now = zidUpdateTime();
    if (now - zidsFg.ServerInfoTime >= AnnounceInterval_ms) {
        if (void *p = zidsAllocToIO(sizeof(tToIOType))) {
            zidsPutRec(p, tToIOType{ToIO_Announce});
            rt_queue_send(zids.ToIO, p, sizeof(tToIOType), 0);
        }
        // The time advances even when no block was found, so a full queue costs one announcement
        // and the next attempt comes 40 s later, not in the next cycle.
        zidsFg.ServerInfoTime = now;
    }
    // A message held in a big buffer is given back before new records are taken in, so the caller
    // must be done with it by the next poll.
    if (zidsFg.lastMsg) zidsReturnLastBig();

    void *rec;
    long n;
    // Takes records until the queue is empty, without waiting; a negative result ends the loop.
    // The block is freed after its handler returns, so a handler may not keep a pointer into it.
    while ((n = rt_queue_receive(zids.FromIO, &rec, ZidQ_NoWait)) >= 0) {
        zidsCount(4);
        handleFromIO(static_cast<const uint8_t *>(rec), n);
        rt_queue_free(zids.FromIO, rec);
    }

    if (ZidsCfg.ModePollMsgsOnly) return;
    // Without clients nothing is due, and the table changes only in this thread, above: the
    // data lock is left alone.
    if (zidsFg.nFgClients == 0) return;
    ZID_MutexLock(&zidsFg.NewDataMtx);
    // DictStatus is guarded by the data lock, hence the test inside it. While the dictionary is
    // changed or being handed over, no data goes out.
    if (!ZidsCfg.ModeExplicitData && zidsFg.DictStatus == 0) zidsDeliverData(time, 0);
    ZID_MutexUnlock(&zidsFg.NewDataMtx);
}

static int queueHasRecord(tZidRtQueue *q)
{
    tZidRtQueueInfo info;
    return rt_queue_inquire(q, &info) == 0 && info.nmessages > 0;
}

static int pollHasWork(void)
{
    // A due announcement counts as work too, so a caller that polls only when ZidsWaitIO returns 1
    // still keeps the announcements going.
    return ZidGetTime_ms() - zidsFg.ServerInfoTime >= AnnounceInterval_ms ||
           queueHasRecord(zids.AppMsgsFromIO) || queueHasRecord(zids.FromIO);
}

int ZidsWaitIO(int timeout_ms)
{
    // Returns 1 when there is something for the foreground to do and 0 on time-out. The flag
    // waitIOWaiting tells the I/O thread that a signal is wanted, and finding it cleared
    // afterwards shows that the signal was given.
    if (!zids.initialized) return 0;
    if (pollHasWork()) return 1;
    ZID_MutexLock(&zids.waitIOLock);
    zids.waitIOWaiting = 1;
    ZID_MutexUnlock(&zids.waitIOLock);
    // A record sent between the first look and the flag would not signal: look again.
    bool work = pollHasWork();
    // The semaphore takes microseconds: a timeout_ms of 20 becomes 20000. Work found by the second
    // look skips the wait.
    bool got = !work && ZID_SemTimedWait(zids.waitIOSem, long(timeout_ms) * 1000) == 0;
    ZID_MutexLock(&zids.waitIOLock);
    // Checked under the lock so that the signal cannot arrive between this test and the reset
    // below. A signal left in the semaphore would end the next call's wait at once with nothing to
    // do.
    if (!zids.waitIOWaiting.load()) {
        // The I/O thread signalled: consume a signal the wait did not take (it came after the
        // time-out, or we did not wait).
        if (!got) ZID_SemTryWait(zids.waitIOSem);
        got = true;
    }
    zids.waitIOWaiting = 0;
    ZID_MutexUnlock(&zids.waitIOLock);
    return work || got ? 1 : 0;
}

// ---- requests to the I/O thread ----

int ZidsDisconnectClient(const char *reason, int clientId)
{
    if (!zids.initialized) return 0;
    if (!reason) reason = "";
    int len = int(strlen(reason));
    // The reason text is limited to 16383 bytes: one of 20000 bytes is shortened, one of 100 has
    // 100 as its limit. The block has one more byte for the closing NUL.
    len = ZID_U8_fix_maxlen(reason, len, std::min(len, 16383));
    size_t size = sizeof(tToIOClient) + size_t(len) + 1;
    auto *p = static_cast<uint8_t *>(zidsAllocToIO(size));
    if (!p) return 0;
    zidsPutRec(p, tToIOClient{ToIO_Disconnect, clientId});
    memcpy(p + sizeof(tToIOClient), reason, size_t(len));
    p[sizeof(tToIOClient) + len] = 0;
    rt_queue_send(zids.ToIO, p, size, 0);
    return 0;
}

int ZidsDisconnect(const char *reason)
{
    // Client id 0 addresses every client.
    return ZidsDisconnectClient(reason, 0);
}

void ZidsRestart(void)
{
    if (!zids.initialized) return;
    if (void *p = zidsAllocToIO(sizeof(tToIOType))) {
        zidsPutRec(p, tToIOType{ToIO_Restart});
        rt_queue_send(zids.ToIO, p, sizeof(tToIOType), 0);
    }
}

// ---- client table ----

namespace {
// Holds the client lock for a scope.
struct ClientLock {
    // A return expression is evaluated before the destructor runs, so the functions below read the
    // record while the lock is still held.
    ClientLock() { ZID_MutexLock(&zidsFg.FgClientsMtx); }
    ~ClientLock() { ZID_MutexUnlock(&zidsFg.FgClientsMtx); }
};
} // namespace

int ZidsGetClientList(int ids[ZidsMaxClients])
{
    if (!zids.initialized) return 0;
    ClientLock lock;
    // The order is that of the table, which delClient may change, so positions say nothing about
    // age. The array needs room for ZidsMaxClients ids.
    for (int i = 0; i < zidsFg.nFgClients; i++) ids[i] = zidsFg.FgClients[i]->id;
    return zidsFg.nFgClients;
}

uint32_t ZidsClientIP4Addr(int clientId)
{
    if (!zids.initialized) return 0;
    ClientLock lock;
    tZidsFgClient *fc = zidsFgFind(clientId);
    // 0 stands for an unknown client as well as for an address that is not known.
    return fc ? fc->peerAddr : 0;
}

const char *ZidsClientIdentity(int clientId)
{
    if (!zids.initialized) return nullptr;
    ClientLock lock;
    tZidsFgClient *fc = zidsFgFind(clientId);
    // The pointer leads into the client's record and is valid only until a poll removes that
    // client. Other threads should use ZidsClientGetIdentity, which copies under the lock.
    return fc ? fc->identity : nullptr;
}

int ZidsClientGetIdentity(int clientId, char *buf, int len)
{
    if (!zids.initialized || len <= 0) return -1;
    ClientLock lock;
    tZidsFgClient *fc = zidsFgFind(clientId);
    return fc ? zidStringCopy(buf, len, fc->identity) : -1;
}

int ZidsClientGetProperty(int clientId, const char *name, char *buf, int len)
{
    if (!zids.initialized || len <= 0 || !name) return -1;
    ClientLock lock;
    tZidsFgClient *fc = zidsFgFind(clientId);
    tZidProperty *p = fc ? zidPropertyLookup(fc->props, name) : nullptr;
    return p ? zidStringCopy(buf, len, p->value) : -1;
}

tZidProperty *ZidsClientGetPropertyList(int clientId, int *count)
{
    if (!zids.initialized) return nullptr;
    ClientLock lock;
    tZidsFgClient *fc = zidsFgFind(clientId);
    // *count is left unwritten when the client is not found.
    return fc ? zidPropertySet2List(fc->props, count) : nullptr;
}

int ZidsClientStatus(int clientId)
{
    if (!zids.initialized) return ZidErr_ClientIdx;
    ClientLock lock;
    tZidsFgClient *fc = zidsFgFind(clientId);
    return fc ? fc->status : ZidErr_ClientIdx;
}

int ZidsClientUp(int clientId)
{
    // Without a server, id 0 gives 1, the same answer as an empty client table, and any other id
    // gives 0.
    if (!zids.initialized) return clientId == 0;
    ClientLock lock;
    if (clientId != 0) {
        tZidsFgClient *fc = zidsFgFind(clientId);
        return fc && (fc->status & ZidStatus_UpMask) ? 1 : 0;
    }
    for (int i = 0; i < zidsFg.nFgClients; i++)
        if (!(zidsFg.FgClients[i]->status & ZidStatus_UpMask)) return 0;
    return 1;
}

static bool waiting(int status)
{
    // Only these three statuses count as not ready. ZidsClientReady therefore returns 1 for any
    // other status, whether or not its up bits are set.
    return status == ZidStatus_Pending || status == ZidStatus_UpSubscribing ||
           status == ZidStatus_UpDictChange;
}

int ZidsClientReady(int clientId)
{
    if (!zids.initialized) return clientId == 0;
    ClientLock lock;
    if (clientId != 0) {
        tZidsFgClient *fc = zidsFgFind(clientId);
        return fc && !waiting(fc->status) ? 1 : 0;
    }
    for (int i = 0; i < zidsFg.nFgClients; i++)
        if (waiting(zidsFg.FgClients[i]->status)) return 0;
    return 1;
}

// ---- statistics ----

static void queueStat(tZidRtQueue *q, int32_t *used, int32_t *size, int32_t *waiting,
                      int32_t *spare)
{
    // Zeroed first, so that the figures read 0 if the inquiry fills in nothing.
    tZidRtQueueInfo info{};
    rt_queue_inquire(q, &info);
    *used = int32_t(info.usedmem);
    *size = int32_t(info.poolsize);
    *waiting = info.nmessages;
    *spare = 0;
}

static int fillStat(tZidsIOStat *s, bool withFailed)
{
    if (!zids.initialized) return 0;
    // Each counter is read on its own with relaxed order, so the figures need not all belong to
    // the same instant.
    auto st = [](int i) { return int32_t(zids.stats[i].load(std::memory_order_relaxed)); };
    s->nPasses = st(0);
    queueStat(zids.ToIO, &s->toIOUsed, &s->toIOSize, &s->toIOWaiting, &s->toIOSpare);
    s->toIOPut = st(1);
    s->toIOTaken = st(2);
    queueStat(zids.FromIO, &s->fromIOUsed, &s->fromIOSize, &s->fromIOWaiting, &s->fromIOSpare);
    s->fromIOPut = st(3);
    s->fromIOTaken = st(4);
    queueStat(zids.AppMsgsFromIO, &s->appMsgsUsed, &s->appMsgsSize, &s->appMsgsWaiting,
              &s->appMsgsSpare);
    s->appMsgsOffered = st(5);
    s->appMsgsTaken = st(6);
    {
        ClientLock lock;
        // The client lock covers the table and the data lock the subscriptions, so the sums need
        // both.
        ZID_MutexLock(&zidsFg.NewDataMtx);
        s->nClients = zidsFg.nFgClients;
        int32_t nq = 0, msgs = 0, bytes = 0;
        for (int i = 0; i < zidsFg.nFgClients; i++) {
            const tZidsSubs &sub = zidsFg.FgClients[i]->subs;
            nq += sub.nQuants;
            // A period of 0 means every cycle, whose rate is not known here: counted as none.
            if (sub.period > 0 && sub.items) {
                // The sum is rounded to a whole number after each client: a period of 0.05 s adds
                // 20, 0.3 s adds 3 and 4 s adds 0. With 1000 bytes per message, 0.05 s adds 20000
                // bytes per second.
                msgs = int32_t(msgs + 1.0 / sub.period + 0.5);
                bytes = int32_t(sub.dataSize / sub.period + bytes);
            }
        }
        ZID_MutexUnlock(&zidsFg.NewDataMtx);
        s->nQuants = nq;
        s->dataMsgsPerSec = msgs;
        s->dataBytesPerSec = bytes;
    }
    s->appMsgsOffered2 = st(10);
    s->appMsgsBytes = st(11);
    // Written only for ZidsGetIOStat2; ZidsGetIOStat leaves this field as the caller had it.
    if (withFailed) s->appMsgsFailed = st(12);
    s->appDeliveries = st(8);
    s->appMsgsWritten = st(7);
    s->appBytesSent = st(9);
    int result = st(9);
    // Only the pass counter restarts, so nPasses counts from the previous statistics call while
    // the other counters run on.
    zids.stats[0] = 0;
    return result;
}

int ZidsGetIOStat(tZidsIOStat *stat)
{
    return fillStat(stat, false);
}

int ZidsGetIOStat2(tZidsIOStat *stat)
{
    return fillStat(stat, true);
}
