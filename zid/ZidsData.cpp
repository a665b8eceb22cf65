// ZID subscriptions, data delivery and sync groups: the Subscribe / Ready / Repeat handshake on
// the I/O side, the timing rule that decides in the cycle when a client's data is due, the path
// of one Data message from the cycle (values read under the data lock) to the client's UDP
// socket, each client's share of the queue on that path with the updates it drops (gaps in its
// sequence numbers, counted for the log), and the sync groups that give several clients one
// update clock.
#include "zid/Zids_Internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sys/socket.h>

// ---- I/O side: Subscribe, Ready, Repeat, Data ----

// Reads the subscribe tags; "FREQUENCY" only counts when present.
static int subscribeTags(tZidsSubs *s, const char *tags, int tagsLen)
{
    if (!tags || tagsLen <= 0) return 0;
    const char *cursor = tags, *end = tags + tagsLen, *tag;
    int rc;
    while ((rc = zidTagNext(&cursor, end, &tag)) == 1) {
        if (zidTagCmp(tag, "FREQUENCY") == 0) {
            double f = strtod(zidTagValue(tag), nullptr);
            if (f < 0) {
                s->updatesEnabled = 0;
                s->period = 0;
            } else if (f == 0) {
                s->period = 0;
            } else {
                if (ZidsCfg.MaxServerFreq > 0 && f > ZidsCfg.MaxServerFreq)
                    f = ZidsCfg.MaxServerFreq;
                s->period = 1.0 / f;
            }
        } else if (zidTagCmp(tag, "USEAPPTIME") == 0) {
            s->appTime = atoi(zidTagValue(tag)) != 0;
        }
    }
    return rc == 0 ? 0 : ZidErr_InvalidParam;
}

int zidsHandleSubscribe(tZidsClient *c, const uint8_t *msg, int len)
{
    tZidSubscribeMsg sm;
    if (zidMsg2Subscribe(&sm, msg, len, c->version) != 0) return ZidErr_InvalidParam;
    tZidsSubs s{};
    int queueLen = std::max(1, std::min(sm.queueLen, ZidsCfg.maxServerBacklog));
    s.period = sm.period_ms / 1000.0;
    s.updatesEnabled = 1;
    if (int rc = subscribeTags(&s, sm.tags, sm.tagsLen)) return rc;
    s.scale = std::pow(10.0, std::ceil(std::log10(ZidsCfg.MaxServerFreq)));
    s.periodTicks = int(s.scale * s.period + 0.5);

    tZidSubsItem *items = nullptr;
    int n = zidMsg2Subs(&items, msg, len, zidsIO.ActiveDict, c->version);
    if (n < 0) return n;
    if (n > 1) qsort(items, size_t(n), sizeof *items, CompareSubs2);
    s.nQuants = n;
    s.items = items;
    s.dataSize = zidCalcOffsets(zidsIO.ActiveDict, n, items);
    c->dataSize = s.dataSize;
    c->queueLen = queueLen;
    c->subsId++;

    uint8_t confirm[256];
    int dataPort = c->dataPortAnnounced ? -1 : zidGetSocketPort(c->dataSock);
    zidConfirm2Msg(confirm, queueLen, zids.RestartId, dataPort);
    c->dataPortAnnounced = 1;
    if (zidWriteTcpMsg(c->cmdSock, &c->tcpBuf, confirm) != 0) {
        free(items);
        return ZidErr_System;
    }

    void *p = zidsIOAllocWait(sizeof(tFromIOSubscribe), "requestSubscribe()");
    if (!p) {
        free(items);
        c->dropPending = 1; // the foreground would never know the subscription
        return 0;
    }
    zidsPutRec(p, tFromIOSubscribe{FromIO_Subscribe, c->id, c->subsId, s});
    if (zidsIOSend(zids.FromIO, p, sizeof(tFromIOSubscribe)) != 0) {
        free(items);
        return ZidErr_System;
    }
    zidsSetClientStatus(c, ZidStatus_UpSubscribing);
    if (ZIDDEBUG(ZidDbg_Subscribe))
        zidDbgLogClient(c->id, "Client (id=%d, status=%02x) subscribed to %d quants\n", c->id,
                        c->status, n);
    return 0;
}

int zidsHandleReady(tZidsClient *c, const uint8_t *msg, int len)
{
    uint32_t first;
    if (zidMsg2Ready(&first, msg, len) != 0) return ZidErr_InvalidParam;
    if (c->dataQueueUp) zidQueueExit(&c->dataQueue);
    c->dataQueueUp = 0;
    if (c->dataSize > 0) {
        if (zidQueueInit(&c->dataQueue, c->queueLen, c->dataSize) != 0) return ZidErr_NoMem;
        c->dataQueueUp = 1;
    }
    if (ZIDDEBUG(ZidDbg_Subscribe))
        zidDbgLogClient(c->id, "handleReady(): Reset client DataQueue\n");
    c->dataSeq = first - 1;
    zidsSetClientStatus(c, c->dataSize > 0 ? ZidStatus_UpReady : ZidStatus_UpUnsubscribed);
    return 0;
}

int zidsHandleRepeat(tZidsClient *c, const uint8_t *msg, int len)
{
    int n;
    const uint8_t *seqs;
    if (zidMsg2Repeat(&n, &seqs, msg, len) != 0) return ZidErr_InvalidParam;
    if (!c->dataQueueUp) return 0;
    tZidQueueEntry *e = c->dataQueue.tail.prev; // oldest
    int i = 0;
    while (e != &c->dataQueue.head && i < n) {
        uint32_t want = zidRepeatSeq(seqs, i);
        if (want < e->seq) {
            i++;
        } else if (e->seq < want) {
            e = e->prev;
        } else {
            if (zidWriteUdpMsg(c->dataSock, nullptr, e->msg) < 0) return ZidErr_System;
            i++;
            e = e->prev;
        }
    }
    return 0;
}

void zidsIOSendData(const void *block, int len)
{
    auto r = zidsGetRec<tToIOData>(block);
    // The record leaves the ring whatever becomes of it: its room is the client's again.
    if (r.share >= 0 && r.share < ZidsMaxClients) {
        tZidsShare &sh = zidsFg.Shares[r.share];
        if (sh.clientId.load(std::memory_order_acquire) == r.clientId)
            sh.taken.fetch_add(len, std::memory_order_release);
    }
    tZidsClient *c = zidsFindClient(r.clientId);
    if (!c || r.subsId != c->subsId || c->dataSize == 0 || r.len != c->dataSize ||
        !zidsIO.ActiveDict || r.dictId != zidsIO.ActiveDict->DictId || !c->dataQueueUp ||
        int(sizeof r) + r.len > len)
        return; // data of an older subscription or dictionary
    tZidQueueEntry *e = zidQueueAlloc(&c->dataQueue);
    if (!e) return;
    memcpy(e->msg, static_cast<const uint8_t *>(block) + sizeof r, size_t(r.len));
    // The updates the cycle dropped before this one keep their numbers: the client sees a gap.
    c->dataSeq += uint32_t(r.skipped);
    e->seq = ++c->dataSeq;
    zidDataHead2Msg(e->msg, r.len, e->seq, zids.RestartId, c->subsId & 0xFF);
    zidQueuePrepend(&c->dataQueue, e);
    if (zidWriteUdpMsg(c->dataSock, nullptr, e->msg) < 0) zidsDeleteClient(c, "sendNewData()");
}

// ---- foreground: subscriptions ----

// Hands a subscription list back to the I/O thread, which owns it.
static void giveBack(tZidSubsItem *items, int onIOThread)
{
    if (!items) return;
    if (onIOThread) {
        free(items);
        return;
    }
    void *p = zidsAllocToIO(sizeof(tToIOFree));
    if (!p) return; // lost rather than freed under the I/O thread's feet
    zidsPutRec(p, tToIOFree{ToIO_Free, items});
    rt_queue_send(zids.ToIO, p, sizeof(tToIOFree), 0);
}

static void leaveGroup(tZidsFgClient *fc);

void zidsFgSubscribe(const void *block)
{
    auto r = zidsGetRec<tFromIOSubscribe>(block);
    tZidSubsItem *old = nullptr;
    ZID_MutexLock(&zidsFg.FgClientsMtx);
    ZID_MutexLock(&zidsFg.NewDataMtx);
    tZidsFgClient *fc = zidsFgFind(r.clientId);
    if (!fc) {
        old = r.subs.items;
    } else {
        old = fc->subs.items;
        fc->subsId = r.subsId;
        fc->subs = r.subs;
        fc->last = ZidsNoTime;
        fc->skipped = 0; // the new subscription's numbers start anew
        fc->status = ZidStatus_UpSubscribing;
        if (tZidsSyncGroup *g = fc->group; g && fc->subs.nQuants != 0) {
            if (g->appTime < 0) {
                g->appTime = fc->subs.appTime;
                g->period = fc->subs.period;
                g->last = ZidsNoTime;
            } else if (g->appTime == fc->subs.appTime && g->period == fc->subs.period) {
                if (fc->subs.updatesEnabled) fc->last = g->last;
            } else {
                leaveGroup(fc);
            }
        }
    }
    ZID_MutexUnlock(&zidsFg.NewDataMtx);
    ZID_MutexUnlock(&zidsFg.FgClientsMtx);
    giveBack(old, 0);
}

void zidsFgDropSubscription(tZidsFgClient *fc, int onIOThread)
{
    giveBack(fc->subs.items, onIOThread);
    fc->subs.items = nullptr;
    fc->subs.nQuants = 0;
    fc->subs.dataSize = 0;
    fc->status = ZidStatus_UpUnsubscribed;
}

void zidsFgStatusChanged(tZidsFgClient *fc, int oldStatus)
{
    if (fc->group && oldStatus == ZidStatus_UpSubscribing && fc->status == ZidStatus_UpReady) {
        ZID_MutexLock(&zidsFg.NewDataMtx);
        fc->last = fc->group->last;
        ZID_MutexUnlock(&zidsFg.NewDataMtx);
    }
}

// ---- foreground: due test and delivery (under NewDataMtx) ----

// Bytes of ToIO one client's Data records may hold when nActive clients take data: an even part
// of three quarters of the ring (the rest stays for the other requests).
static int64_t dataShare(int nActive)
{
    return int64_t(rt_queue_maxalloc(zids.ToIO)) * 3 / 4 / std::max(nActive, 1);
}

// Queues one Data message for the client when it is due (or forced); 1 when due. An update that
// finds the client's share of ToIO taken by its earlier ones, or no room at all, is dropped:
// counted, and skipped in the sequence numbers of the next one that goes out.
static int requestSendNewData(tZidsFgClient *fc, double t, int forced, int64_t share)
{
    tZidsSubs &s = fc->subs;
    // Compared in double: before the first delivery last is far in the past and the tick
    // count would not fit an int.
    const double elapsed = std::floor((t - fc->last) * s.scale + 0.5);
    if (!(forced || elapsed >= s.periodTicks || fc->last > t || fc->last < 0)) return 0;
    size_t size = sizeof(tToIOData) + size_t(s.dataSize);
    ZID_MutexLock(&zids.statLock);
    zidsCount(1);
    ZID_MutexUnlock(&zids.statLock);
    fc->nDue++;
    // One record may always wait, however large: a client is never shut out for good.
    const int64_t held =
        fc->share >= 0
            ? fc->queued - zidsFg.Shares[fc->share].taken.load(std::memory_order_acquire)
            : 0;
    const bool overShare = held > 0 && held + int64_t(size) > share;
    auto *p = overShare ? nullptr : static_cast<uint8_t *>(rt_queue_alloc(zids.ToIO, size));
    if (p) {
        zidsPutRec(p, tToIOData{ToIO_Data, zidsFg.FgDict->DictId, fc->id, fc->subsId, s.dataSize,
                                int32_t(fc->skipped), fc->share});
        zidData2Msg(p + sizeof(tToIOData), s.nQuants, s.items);
        if (rt_queue_send(zids.ToIO, p, size, 0) == 0) {
            fc->queued += int64_t(size);
            fc->skipped = 0;
        } else {
            if (ZIDDEBUG(ZidDbg_Data))
                zidDbgLogClient(fc->id, "requestSendNewData(): rt_queue_send() failed\n");
            p = nullptr;
        }
    } else if (ZIDDEBUG(ZidDbg_Data)) {
        zidDbgLogClient(fc->id, overShare ? "requestSendNewData(): share of the queue full\n"
                                          : "requestSendNewData(): rt_queue_alloc() failed\n");
    }
    if (!p) {
        fc->skipped++;
        fc->nDropped++;
    }
    fc->last = t;
    if (fc->group) fc->group->last = t;
    return 1;
}

static bool takesData(const tZidsFgClient *fc)
{
    return fc->status == ZidStatus_UpReady && fc->subs.updatesEnabled && fc->subs.items;
}

void zidsDeliverData(double appTime, int force)
{
    double clock = ZidGetTime_s();
    int nActive = 0;
    for (int i = 0; i < zidsFg.nFgClients; i++) nActive += takesData(zidsFg.FgClients[i]);
    const int64_t share = dataShare(nActive);
    for (int i = 0; i < zidsFg.nFgClients; i++) {
        tZidsFgClient *fc = zidsFg.FgClients[i];
        if (!takesData(fc)) continue;
        requestSendNewData(fc, fc->subs.appTime ? appTime : clock, force, share);
    }
}

// ---- foreground: the clients' shares of ToIO and their dropped updates ----

void zidsShareTake(tZidsFgClient *fc)
{
    fc->share = -1;
    for (int i = 0; i < ZidsMaxClients; i++) {
        tZidsShare &sh = zidsFg.Shares[i];
        if (sh.clientId.load(std::memory_order_relaxed) != 0) continue;
        sh.taken.store(0, std::memory_order_relaxed);
        sh.clientId.store(fc->id, std::memory_order_release);
        fc->share = i;
        fc->queued = 0;
        return;
    }
}

void zidsShareGive(tZidsFgClient *fc)
{
    if (fc->share >= 0) zidsFg.Shares[fc->share].clientId.store(0, std::memory_order_release);
    fc->share = -1;
}

void zidsLogDrops(tZidsFgClient *fc)
{
    if (fc->nDropped > 0)
        zidErr(0,
               "Client %d ('%s'): %u of %u data updates dropped, more than the I/O thread could "
               "send in time\n",
               fc->id, fc->identity ? fc->identity : "", fc->nDropped, fc->nDue);
    fc->nDropped = fc->nDue = 0;
}

void ZidsLogDataDrops(void)
{
    if (!zids.initialized) return;
    ZID_MutexLock(&zidsFg.FgClientsMtx);
    ZID_MutexLock(&zidsFg.NewDataMtx);
    for (int i = 0; i < zidsFg.nFgClients; i++) zidsLogDrops(zidsFg.FgClients[i]);
    ZID_MutexUnlock(&zidsFg.NewDataMtx);
    ZID_MutexUnlock(&zidsFg.FgClientsMtx);
}

void ZidsNewData(double time)
{
    if (!zids.initialized) return;
    zidsRegisterPollThread();
    ZID_MutexLock(&zidsFg.NewDataMtx);
    if (ZidsCfg.ModeExplicitData && zidsFg.DictStatus == 0) zidsDeliverData(time, 0);
    ZID_MutexUnlock(&zidsFg.NewDataMtx);
}

int ZidsSendDataVec(int clientId, double time)
{
    if (!zids.initialized) return ZidErr_ClientIdx;
    zidsRegisterPollThread();
    int result = 0;
    ZID_MutexLock(&zidsFg.FgClientsMtx);
    ZID_MutexLock(&zidsFg.NewDataMtx);
    tZidsFgClient *fc = zidsFgFind(clientId);
    if (!fc) {
        result = ZidErr_ClientIdx;
    } else if (!ZidsCfg.ModeExplicitData && fc->status == ZidStatus_UpReady &&
               !fc->subs.updatesEnabled && fc->subs.items && zidsFg.DictStatus == 0) {
        double t = fc->subs.appTime ? time : ZidGetTime_s();
        result = requestSendNewData(fc, t, 1, dataShare(zidsFg.nFgClients));
    }
    ZID_MutexUnlock(&zidsFg.NewDataMtx);
    ZID_MutexUnlock(&zidsFg.FgClientsMtx);
    return result;
}

// ---- foreground: update settings ----

namespace {
// Both foreground locks in their order.
struct FgLocks {
    FgLocks()
    {
        ZID_MutexLock(&zidsFg.FgClientsMtx);
        ZID_MutexLock(&zidsFg.NewDataMtx);
    }
    ~FgLocks()
    {
        ZID_MutexUnlock(&zidsFg.NewDataMtx);
        ZID_MutexUnlock(&zidsFg.FgClientsMtx);
    }
};
} // namespace

int ZidsSetQuantUpdate(int clientId, int on)
{
    if (!zids.initialized) return ZidErr_ClientIdx;
    FgLocks lock;
    tZidsFgClient *fc = zidsFgFind(clientId);
    if (!fc) return ZidErr_ClientIdx;
    fc->subs.updatesEnabled = on != 0;
    if (on && fc->group) fc->last = fc->group->last;
    return 0;
}

int ZidsGetQuantUpdate(int clientId)
{
    if (!zids.initialized) return ZidErr_ClientIdx;
    FgLocks lock;
    tZidsFgClient *fc = zidsFgFind(clientId);
    return fc ? fc->subs.updatesEnabled : ZidErr_ClientIdx;
}

int ZidsClientSetNextUpdate(int clientId, double time)
{
    if (!zids.initialized) return -1;
    FgLocks lock;
    tZidsFgClient *fc = zidsFgFind(clientId);
    if (!fc) return -1;
    fc->last = time - fc->subs.period;
    if (fc->group && fc->last != fc->group->last) leaveGroup(fc);
    return 0;
}

int ZidsClientGetUpdateInfo(int clientId, int *enabled, int *appTime, double *period, double *last)
{
    if (!zids.initialized) return -1;
    FgLocks lock;
    tZidsFgClient *fc = zidsFgFind(clientId);
    if (!fc) return -1;
    if (enabled) *enabled = fc->subs.updatesEnabled;
    if (appTime) *appTime = fc->subs.appTime;
    if (period) *period = fc->subs.period;
    if (last) *last = fc->last;
    return 0;
}

// ---- sync groups (under both foreground locks) ----

void zidsSyncInit(void)
{
    for (auto &g : zidsFg.SyncGroups) {
        g = tZidsSyncGroup{};
        g.count = -1;
    }
    for (auto &n : zidsFg.SyncNodes) n = tZidsSyncNode{-1, nullptr, nullptr};
}

static void leaveGroup(tZidsFgClient *fc)
{
    tZidsSyncGroup *g = fc->group;
    if (!g) return;
    for (tZidsSyncNode **pp = &g->members; *pp; pp = &(*pp)->next) {
        tZidsSyncNode *n = *pp;
        if (n->client != fc) continue;
        *pp = n->next;
        *n = tZidsSyncNode{-1, nullptr, nullptr};
        g->count--;
        fc->group = nullptr;
        return;
    }
    zidAbort("remove_from_syncgroup()", ZidErr_Internal);
}

void zidsSyncRemoveClient(tZidsFgClient *fc)
{
    leaveGroup(fc);
}

static tZidsSyncGroup *usedGroup(int index)
{
    if (index < 0 || index >= ZidsMaxSyncGroups) return nullptr;
    tZidsSyncGroup *g = &zidsFg.SyncGroups[index];
    return g->count >= 0 ? g : nullptr;
}

int ZidsSyncGroupCreate(const char *name)
{
    if (!zids.initialized) return -1;
    FgLocks lock;
    for (int i = 0; i < ZidsMaxSyncGroups; i++) {
        tZidsSyncGroup &g = zidsFg.SyncGroups[i];
        if (g.count >= 0) continue;
        g = tZidsSyncGroup{};
        zidStringCopy(g.name, sizeof g.name, name ? name : "");
        g.count = 0;
        g.appTime = -1;
        g.period = 0;
        g.last = ZidsNoTime;
        return i;
    }
    zidAbort("locate_unused_syncgroup()", ZidErr_Internal);
}

int ZidsSyncGroupLookup(const char *name)
{
    for (int i = 0; name && i < ZidsMaxSyncGroups; i++)
        if (zidsFg.SyncGroups[i].count >= 0 && strcmp(zidsFg.SyncGroups[i].name, name) == 0)
            return i;
    return -1;
}

static void clearGroup(tZidsSyncGroup *g)
{
    while (tZidsSyncNode *n = g->members) {
        g->members = n->next;
        n->client->group = nullptr;
        *n = tZidsSyncNode{-1, nullptr, nullptr};
    }
    g->count = 0;
    g->appTime = -1; // the next member fixes time base and period anew
}

int ZidsSyncGroupClear(int index)
{
    if (!zids.initialized) return -1;
    FgLocks lock;
    tZidsSyncGroup *g = usedGroup(index);
    if (!g) return -1;
    clearGroup(g);
    return 0;
}

void ZidsSyncGroupDelete(int index)
{
    if (!zids.initialized) return;
    FgLocks lock;
    if (tZidsSyncGroup *g = usedGroup(index)) {
        clearGroup(g);
        g->count = -1;
        g->name[0] = '\0';
    }
}

const char *ZidsSyncGroupGetName(int index)
{
    if (index < 0 || index >= ZidsMaxSyncGroups) return "";
    return zidsFg.SyncGroups[index].name;
}

int ZidsSyncGroupsList(int indices[ZidsMaxSyncGroups])
{
    if (!zids.initialized) return 0;
    FgLocks lock;
    int n = 0;
    for (int i = 0; i < ZidsMaxSyncGroups; i++)
        if (zidsFg.SyncGroups[i].count >= 0) indices[n++] = i;
    return n;
}

int ZidsSyncGroupGetClients(int index, int ids[ZidsMaxClients])
{
    if (!zids.initialized) return -1;
    FgLocks lock;
    tZidsSyncGroup *g = usedGroup(index);
    if (!g) return -1;
    int n = 0;
    for (tZidsSyncNode *m = g->members; m; m = m->next) ids[n++] = m->clientId;
    return n;
}

int ZidsClientJoinSyncGroup(int clientId, int index)
{
    if (!zids.initialized) return -1;
    FgLocks lock;
    tZidsFgClient *fc = zidsFgFind(clientId);
    if (!fc) return -1;
    tZidsSyncGroup *g = usedGroup(index);
    if (!g) return -2;
    if (fc->group == g) return 0;
    if (fc->status == ZidStatus_UpSubscribing || fc->status == ZidStatus_UpReady) {
        if (g->appTime < 0) {
            g->appTime = fc->subs.appTime;
            g->period = fc->subs.period;
            g->last = fc->last;
        } else if (g->appTime != fc->subs.appTime || g->period != fc->subs.period) {
            return -4;
        } else if (fc->subs.updatesEnabled) {
            fc->last = g->last;
        }
    }
    leaveGroup(fc);
    tZidsSyncNode *node = nullptr;
    for (auto &n : zidsFg.SyncNodes)
        if (n.clientId < 0) {
            node = &n;
            break;
        }
    if (!node) zidAbort("ZidsAddToSyncGroup()", ZidErr_Internal);
    *node = tZidsSyncNode{fc->id, fc, g->members};
    g->members = node;
    g->count++;
    fc->group = g;
    return 0;
}

int ZidsClientLeaveSyncGroup(int clientId)
{
    if (!zids.initialized) return -1;
    FgLocks lock;
    tZidsFgClient *fc = zidsFgFind(clientId);
    if (!fc || !fc->group) return -1;
    leaveGroup(fc);
    return 0;
}

int ZidsClientSyncGroup(int clientId)
{
    if (!zids.initialized) return -1;
    FgLocks lock;
    tZidsFgClient *fc = zidsFgFind(clientId);
    if (!fc || !fc->group) return -1;
    return int(fc->group - zidsFg.SyncGroups);
}

int ZidsSyncGroupSetNextUpdate(int index, double time)
{
    if (!zids.initialized) return -1;
    FgLocks lock;
    tZidsSyncGroup *g = usedGroup(index);
    if (!g) return -1;
    g->last = time - g->period;
    for (tZidsSyncNode *m = g->members; m; m = m->next) m->client->last = g->last;
    return 0;
}
