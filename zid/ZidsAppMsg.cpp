// ZID application messages: the foreground's sends (ordinary and safe), their writing to the
// clients' TCP connections by the I/O thread, the hand-over of received messages to the cycle
// through AppMsgsFromIO, and big messages, whose payload stays in the sender's big read buffer
// that is lent to the foreground until it has used the message.
#include "zid/Zids_Internal.h"

#include <algorithm>
#include <sys/socket.h>
#include <vector>

// ---- foreground: sending ----

static bool channelTaken(uint32_t mask, int channel)
{
    // Bit n of the mask stands for channel n. The modulo keeps the shift count below 32 for larger
    // numbers, so channel 33 would test bit 1.
    return (mask >> (channel % 32)) & 1u;
}

// 1 when a client that is up takes the channel (clientId 0: any client; < 0: none).
static int anyTaker(int channel, int clientId)
{
    if (clientId < 0) return 0;
    // No client at all takes nothing; that needs no lock.
    if (zidsFg.nFgClients.load(std::memory_order_acquire) == 0) return 0;
    ZID_MutexLock(&zidsFg.FgClientsMtx);
    int found = 0;
    for (int i = 0; i < zidsFg.nFgClients && !found; i++) {
        tZidsFgClient *fc = zidsFg.FgClients[i];
        // An id that matches no client leaves found at 0, so a message to a client that has left
        // is not queued at all.
        if (clientId > 0 && fc->id != clientId) continue;
        found = (fc->status & ZidStatus_UpMask) && channelTaken(fc->chanMask, channel);
    }
    ZID_MutexUnlock(&zidsFg.FgClientsMtx);
    return found;
}

static void queueAppMsg(int channel, const void *data, int len, int clientId, int safe)
{
    // Header and payload travel in one block. Both are filled in before the send, because the
    // receiving side may read the block as soon as it is queued. A full queue ends in zidAbort
    // here, unlike on the safe path.
    size_t size = sizeof(tToIOAppMsg) + size_t(len);
    auto *p = static_cast<uint8_t *>(zidsAllocToIO(size));
    if (!p) zidAbort("requestAppMsgSend()/rt_queue_alloc()", ZidErr_Internal);
    zidsPutRec(p, tToIOAppMsg{ToIO_AppMsg, channel, len, clientId, safe});
    if (len > 0) memcpy(p + sizeof(tToIOAppMsg), data, size_t(len));
    if (rt_queue_send(zids.ToIO, p, size, 0) != 0)
        zidAbort("requestAppMsgSend()/rt_queue_send()", ZidErr_Internal);
}

static void sendAppMsgTo(int channel, const void *data, int len, int clientId, int safe)
{
    // Invalid arguments drop the message without a report, as the public send functions return
    // nothing. The channel range checked here also keeps the shift in channelTaken valid.
    if (!zids.initialized || channel < 0 || channel > 31 || len < 0 || (len > 0 && !data)) return;
    // The cut comes before all size calculations, so block size, record length and copied bytes
    // agree: a payload of 20000 bytes goes on as 16384.
    len = std::min(len, int(ZidsAppMsgMax));
    int taker = anyTaker(channel, clientId);
    if (ZIDDEBUG(ZidDbg_AppMsg) && channelTaken(ZidDebugAppMsgSendMask, channel)) {
        char dump[128];
        zidHexDump(dump, data, std::min(len, 16), 16);
        zidLogger("ZID: Zids%sSendAppMsg (@%d?%d t=%2d l=%5d): %s", safe ? "Safely" : "", clientId,
                  taker, channel, len, dump);
    }
    // This test stands after the debug output, so a message that nobody takes still appears in the
    // log, with 0 as its taker value.
    if (!taker) return;
    if (!safe) {
        queueAppMsg(channel, data, len, clientId, 0);
        return;
    }
    int slept = 0;
    for (;;) {
        tZidRtQueueInfo info{};
        rt_queue_inquire(zids.ToIO, &info);
        // Safe messages leave a fifth of the pool free for other records. With a pool of 100000
        // bytes and a payload of 1000, the message passes while at most 78976 bytes are used
        // (78976 + 1000 + 24 = 80000).
        if (double(info.usedmem) + len + 24 <= 0.8 * double(info.poolsize)) {
            size_t size = sizeof(tToIOAppMsg) + size_t(len);
            // The allocation can fail although the fill level looked low enough, for instance when
            // another thread was faster. That is treated like a full queue: wait and try again,
            // without aborting.
            if (auto *p = static_cast<uint8_t *>(zidsAllocToIO(size))) {
                zidsPutRec(p, tToIOAppMsg{ToIO_AppMsg, channel, len, clientId, 1});
                if (len > 0) memcpy(p + sizeof(tToIOAppMsg), data, size_t(len));
                if (rt_queue_send(zids.ToIO, p, size, 0) != 0)
                    zidAbort("requestAppMsgSend()/rt_queue_send()", ZidErr_Internal);
                return;
            }
        }
        // In real-time mode the poll thread must not sleep here, so it gives the message up after
        // one attempt. The caller gets no sign of it; ZidsCanTakeNewAppMsg lets it ask beforehand.
        if (ZidsCfg.InRealtimeMode && zidsIsPollThread()) return;
        ZidSleep_ms(ZidsCfg.BulkMsgSleep_ms);
        slept += ZidsCfg.BulkMsgSleep_ms;
        // The time limit holds in real-time mode only; otherwise the wait goes on as long as
        // somebody takes the channel. Only whole sleeps are counted: with a sleep of 10 ms and a
        // limit of 25 ms, the sender gives up after 30 ms.
        if (ZidsCfg.InRealtimeMode && slept >= ZidsCfg.BulkMsgTimeout_ms) return;
        // The takers may leave during the sleep. Without this check a sender outside real-time
        // mode could wait for room for a message that nobody wants any more.
        if (!anyTaker(channel, clientId)) return;
    }
}

void ZidsSendAppMsg(int channel, const void *data, int len)
{
    sendAppMsgTo(channel, data, len, 0, 0);
}
void ZidsSendAppMsgTo(int channel, const void *data, int len, int clientId)
{
    sendAppMsgTo(channel, data, len, clientId, 0);
}
void ZidsSafelySendAppMsg(int channel, const void *data, int len)
{
    sendAppMsgTo(channel, data, len, 0, 1);
}
void ZidsSafelySendAppMsgTo(int channel, const void *data, int len, int clientId)
{
    sendAppMsgTo(channel, data, len, clientId, 1);
}

int ZidsCanTakeNewAppMsg(int len)
{
    if (!zids.initialized) return 0;
    tZidRtQueueInfo info{};
    rt_queue_inquire(zids.ToIO, &info);
    // This is a snapshot: other threads may fill the queue before the caller sends. The limit
    // lacks the 24 bytes that the safe send adds, so a message that just passes here can still
    // have to wait there.
    return double(info.usedmem) + len <= 0.8 * double(info.poolsize) ? 1 : 0;
}

// ---- I/O side: writing ----

static bool isTarget(const tZidsClient *c, int channel)
{
    // The foreground made the same test on its own client records before queueing. It is repeated
    // on the I/O side because a client may have changed its state or left while the record was
    // waiting.
    return (c->status & ZidStatus_UpMask) && channelTaken(c->chanMask, channel);
}

// Payload bytes a client takes: old clients at most 768.
static int payloadFor(const tZidsClient *c, int len)
{
    return c->version <= 105 ? std::min(len, int(ZidsAppMsgMaxOld)) : len;
}

static int writeAppMsg(tZidsClient *c, int channel, int len)
{
    // The payload already lies in BuildBuf behind the space for the header, so one copy serves all
    // clients and just the header is built anew for each. The length can differ between clients,
    // since old ones get a shortened payload.
    int plen = payloadFor(c, len);
    int mlen = zidAppMsgHead2Msg(zidsIO.BuildBuf, ++c->appSerial, channel, plen);
    return zidWriteTcpData(c->cmdSock, &c->tcpBuf, zidsIO.BuildBuf, mlen);
}

static void writeSafe(const tToIOAppMsg &r)
{
    // Ids are kept instead of pointers, because clients can be deleted while the list is being
    // worked off; each pass looks them up again.
    std::vector<int> waiting;
    for (int i = zidsIO.nClients - 1; i >= 0; i--) {
        tZidsClient *c = zidsIO.Clients[i];
        if (r.clientId != 0 && c->id != r.clientId) continue;
        if (isTarget(c, r.channel)) waiting.push_back(c->id);
        if (r.clientId != 0) break;
    }
    int slept = 0;
    while (!waiting.empty()) {
        bool served = false;
        // The loop header does not advance k: erasing an entry moves the next one to position k,
        // and only a client that stays in the list is stepped over.
        for (size_t k = 0; k < waiting.size();) {
            tZidsClient *c = zidsFindClient(waiting[k]);
            if (!c) {
                waiting.erase(waiting.begin() + long(k));
                continue;
            }
            int mlen = ZidAppHdrSize + payloadFor(c, r.len);
            auto noRoom = [&] {
                // A quarter of the send buffer stays free for other traffic. With a capacity of
                // 40000 bytes, a message of 10000 fits while at most 20000 are filled. A negative
                // fill count is taken as empty.
                return 0.75 * c->tcpBuf.capacity < mlen + std::max(c->tcpBuf.filled, 0);
            };
            // A flush is tried before the client is put off, as the socket may have room again by
            // now. If there is still too little space, the client stays in the list for the next
            // pass and the others are served meanwhile.
            if (noRoom()) {
                if (zidFlushTcpBuffer(c->cmdSock, &c->tcpBuf, 0) != 0) {
                    zidsDeleteClient(c, "tryToSendBulkMsg()-1");
                    waiting.erase(waiting.begin() + long(k));
                    continue;
                }
                if (noRoom()) {
                    k++;
                    continue;
                }
            }
            if (writeAppMsg(c, r.channel, r.len) != 0) {
                zidsDeleteClient(c, "tryToSendBulkMsg()-2");
            } else {
                zidsCount(8);
                zidsCount(9, uint32_t(payloadFor(c, r.len)));
            }
            // The entry goes in both cases: the message is written, or its client has just been
            // deleted.
            waiting.erase(waiting.begin() + long(k));
            served = true;
        }
        // After a pass that served somebody, the next one follows without a sleep. Time therefore
        // adds up only in passes without a delivery, but it is not set back by a later delivery.
        if (waiting.empty() || served) continue;
        ZidSleep_ms(ZidsCfg.BulkMsgSleep_ms);
        slept += ZidsCfg.BulkMsgSleep_ms;
        // Clients that still have no room after the time limit are disconnected, so one stalled
        // connection cannot hold up the I/O thread for ever. This limit applies in and out of
        // real-time mode.
        if (slept >= ZidsCfg.BulkMsgTimeout_ms) {
            for (int id : waiting)
                if (tZidsClient *c = zidsFindClient(id))
                    zidsDeleteClient(c, "disconnectBulkMsgClients()");
            waiting.clear();
        }
    }
}

void zidsIOWriteAppMsg(const void *block, int len)
{
    auto r = zidsGetRec<tToIOAppMsg>(block);
    // The payload length stated in the record must fit into the received block; otherwise the copy
    // below would read past its end. Such a record is dropped.
    if (r.len < 0 || int(sizeof r) + r.len > len) return;
    // The payload goes behind the space reserved for the message header, which writeAppMsg then
    // fills in for each client without moving the payload.
    memcpy(zidsIO.BuildBuf + ZidAppHdrSize, static_cast<const uint8_t *>(block) + sizeof r,
           size_t(r.len));
    if (r.safe) {
        writeSafe(r);
        return;
    }
    zidsCount(7);
    for (int i = zidsIO.nClients - 1; i >= 0; i--) {
        // Deleting a client shortens the list during the loop, so the index may lie past its new
        // end and has to be checked again.
        if (i >= zidsIO.nClients) continue;
        tZidsClient *c = zidsIO.Clients[i];
        if (r.clientId != 0 && c->id != r.clientId) continue;
        if (isTarget(c, r.channel)) {
            // Unlike writeSafe, this path does not look for room first: a write that fails costs
            // the client its connection.
            if (writeAppMsg(c, r.channel, r.len) != 0) {
                zidsDeleteClient(c, "zidsSendAppMsgTo()");
            } else {
                zidsCount(8);
                zidsCount(9, uint32_t(payloadFor(c, r.len)));
            }
        }
        if (r.clientId != 0) break;
    }
}

// ---- I/O side: receiving ----

static bool adminChannel(int channel)
{
    return channelTaken(ZidsCfg.ServerAdmMask, channel);
}

// Hands the message in the client's current buffer over; true on success.
static bool handOver(tZidsClient *c)
{
    const uint8_t *msg = c->curBuf->buffer;
    int len = c->curBuf->filled;
    bool big = zidMsgKind(msg) == ZidMsg_Big;
    uint32_t serial;
    int channel, plen, bigId = 0;
    const uint8_t *payload;
    if (big)
        zidMsg2Big(&serial, &channel, &bigId, &payload, &plen, msg, len);
    else
        zidMsg2AppMsg(&serial, &channel, &payload, &plen, msg, len);
    // The record of a big message carries a pointer to the client's big buffer instead of the
    // payload, so its block stays small whatever the message length.
    size_t size = sizeof(tAppRec) + (big ? 0 : size_t(plen));
    // Attempts are counted before the allocation, so a message that needs three tries counts three
    // times as offered.
    zidsCount(5);
    zidsCount(10);
    zidsCount(11, big ? 40 : uint32_t(plen + 2));
    // The buffer is marked as lent before the record is queued. The foreground may take the
    // message and clear the mark at once; setting it afterwards would overwrite that and leave the
    // buffer lent with nobody to return it.
    if (big) c->big->inFgUse = 1;
    auto *p = static_cast<uint8_t *>(rt_queue_alloc(zids.AppMsgsFromIO, size));
    if (!p) {
        // No record was queued, so nobody would return the buffer; the loan is taken back here.
        // The message itself stays in place for a later attempt.
        if (big) c->big->inFgUse = 0;
        zidsCount(12);
        return false;
    }
    zidsPutRec(p, tAppRec{big ? AppRec_Big : AppRec_Msg, channel, plen, serial, c->id, bigId,
                          big ? c->big : nullptr});
    if (!big) memcpy(p + sizeof(tAppRec), payload, size_t(plen));
    if (ZIDDEBUG(ZidDbg_AppMsg) && channelTaken(ZidDebugAppMsgRecvMask, channel)) {
        char dump[128];
        zidHexDump(dump, payload, std::min(plen, 16), 16);
        zidLogger("ZID: reqAppMsgRecv(@%d t=%2d l=%5dr ovr=%u): %s", c->id, channel, plen,
                  zids.stats[12].load(), dump);
    }
    zidsIOSend(zids.AppMsgsFromIO, p, size);
    return true;
}

int zidsHandleAppDef(tZidsClient *c, const uint8_t *msg, int len)
{
    uint32_t serial;
    int channel, plen;
    const uint8_t *payload;
    if (zidMsg2AppMsg(&serial, &channel, &payload, &plen, msg, len) != 0)
        return ZidErr_InvalidParam;
    // Messages on channels that clients may not use are dropped, and 0 lets the reading of this
    // client go on as after a normal message.
    if (!adminChannel(channel)) return 0;
    if (handOver(c)) return 0;
    // The message stays in the current read buffer, which must not be reused until
    // zidsRetryHandOver has succeeded.
    c->handOverPending = 1;
    if (ZIDDEBUG(ZidDbg_CmdTraffic))
        zidDbgLogClient(c->id, "Unable to hand over appmsg, mark as pending\n");
    return 1; // stop reading this client in this pass
}

int zidsRetryHandOver(tZidsClient *c)
{
    if (!handOver(c)) return 0;
    c->handOverPending = 0;
    if (ZIDDEBUG(ZidDbg_CmdTraffic))
        zidDbgLogClient(c->id, "Successfully handed over pending appmsg\n");
    // Once a big message is handed over, reading goes back to the ordinary buffer, since the big
    // one now belongs to the foreground. zidsHandleBig left this step out when the hand-over
    // failed.
    if (zidMsgKind(c->curBuf->buffer) == ZidMsg_Big) zidsResetReadBufs(c);
    return 1;
}

int zidsBigHeader(tZidsClient *c)
{
    tZidsBigBuf *b = c->big;
    // The foreground still uses the previous big message, and reading now would overwrite it. The
    // result 0 puts the message off; 1 means that a buffer has been chosen, -1 that the big buffer
    // has no memory.
    if (b->inFgUse.load()) {
        c->bigSwitchDelayed = 1;
        return 0;
    }
    // A size change that zidsIOBigSize had to put off is made up for here, where the buffer is
    // neither lent nor being read into.
    if (c->bigResizePending) {
        c->bigResizePending = 0;
        zidResizeCmdReadBuf(&b->rb, c->bigSize + ZidBigHdrSize);
        if (b->rb.size == 0) return -1;
    }
    int id = zidGet16(c->readBuf.buffer + 22);
    // The id ties a message to one size configuration. A message sent under an earlier one may not
    // suit the present buffer, so it is skipped in the ordinary read buffer.
    if (id == c->bigId) {
        if (ZIDDEBUG(ZidDbg_BigMsg))
            zidDbgLogClient(c->id, "Read Big id=%hu msg into big buf@%p\n", uint16_t(id),
                            (void *)b->rb.buffer);
        zidSwitchCmdReadBuf(&b->rb, &c->readBuf);
        c->curBuf = &b->rb;
    } else {
        if (ZIDDEBUG(ZidDbg_BigMsg))
            zidDbgLogClient(c->id, "Drop outdated Big id=%hu msg (bg)\n", uint16_t(id));
        zidSkipCmdMsg(&c->readBuf);
        c->curBuf = &c->readBuf;
    }
    return 1;
}

int zidsHandleBig(tZidsClient *c, const uint8_t *msg, int len)
{
    // A message that zidsBigHeader chose to skip did not go into the big buffer, so there is
    // nothing to hand over.
    if (c->curBuf != &c->big->rb) {
        zidsResetReadBufs(c);
        return 0;
    }
    uint32_t serial;
    int channel, bigId, plen;
    const uint8_t *payload;
    if (zidMsg2Big(&serial, &channel, &bigId, &payload, &plen, msg, len) != 0) {
        zidsResetReadBufs(c);
        return ZidErr_InvalidParam;
    }
    // The order of the conditions matters: handOver runs only for a client that is up and on a
    // permitted channel. In all other cases the message is dropped by the reset below.
    if ((c->status & ZidStatus_UpMask) && adminChannel(channel) && !handOver(c)) {
        c->handOverPending = 1;
        if (ZIDDEBUG(ZidDbg_CmdTraffic))
            zidDbgLogClient(c->id, "Unable to hand over appmsg, mark as pending\n");
        return 1;
    }
    zidsResetReadBufs(c);
    return 0;
}

void zidsIOBigSize(const void *block)
{
    auto r = zidsGetRec<tToIOBigSize>(block);
    tZidsClient *c = zidsFindClient(r.clientId);
    if (!c) return;
    int announced;
    c->bigSize = r.bigSize;
    // The buffer may be reallocated only while the foreground does not hold it and no message is
    // being read into it; otherwise pointers into it would dangle.
    if (!c->big->inFgUse.load() && c->curBuf != &c->big->rb) {
        if (zidResizeCmdReadBuf(&c->big->rb, r.bigSize + ZidBigHdrSize) != 0)
            zidErr(0, "ResizeBigReadBuf(%d, %d): Failed to allocate buffer\n", c->id, r.bigSize);
        announced = c->big->rb.size;
        c->bigResizePending = 0;
    } else {
        if (ZIDDEBUG(ZidDbg_BigMsg))
            zidDbgLogClient(c->id, "Delay Big buffer resize, buffer still in fg-use\n");
        c->bigResizePending = 1;
        // The client is told the new size although the buffer still has the old one. That works
        // because zidsBigHeader does the resize before it accepts the next big message.
        announced = r.bigSize + ZidBigHdrSize;
    }
    c->bigId = r.bigId & 0xFFFF;
    zidSetIntSockOpt(c->cmdSock, SO_RCVBUF, std::max(announced, int(ZidMsgMaxSize)));
    uint8_t msg[32];
    zidBigConfig2Msg(msg, c->bigId, uint32_t(announced));
    if (zidWriteTcpMsg(c->cmdSock, &c->tcpBuf, msg) != 0)
        zidsDeleteClient(c, "zidSetBigAppMsgSize()");
}

// ---- foreground: big-message configuration ----

void zidsFgReturnBig(tZidsFgClient *fc)
{
    if (!fc->bigHeld) return;
    // The last message points into this buffer, so it must be forgotten before the buffer is given
    // back; ZidsGetLastAppMsgBuf then returns NULL.
    if (zidsFg.lastBig == fc->bigHeld) {
        zidsFg.lastBig = nullptr;
        zidsFg.lastMsg = nullptr;
        zidsFg.lastMsgLen = 0;
        zidsFg.lastMsgClient = -1;
    }
    // Clearing the mark comes last: from then on the I/O thread may refill or reallocate the
    // buffer.
    fc->bigHeld->inFgUse = 0;
    fc->bigHeld = nullptr;
}

void zidsReturnLastBig(void)
{
    if (zidsFg.lastBig) {
        ZID_MutexLock(&zidsFg.FgClientsMtx);
        tZidsBigBuf *b = zidsFg.lastBig;
        // The holder is found by comparing buffer pointers, and its reference is removed so that
        // zidsFgReturnBig cannot later release a buffer that has been lent out again.
        for (int i = 0; i < zidsFg.nFgClients; i++)
            if (zidsFg.FgClients[i]->bigHeld == b) zidsFg.FgClients[i]->bigHeld = nullptr;
        b->inFgUse = 0;
        ZID_MutexUnlock(&zidsFg.FgClientsMtx);
    }
    zidsFg.lastBig = nullptr;
    zidsFg.lastMsg = nullptr;
    zidsFg.lastMsgLen = 0;
    zidsFg.lastMsgClient = -1;
}

int ZidsSetBigAppMsgSize(int clientId, int size)
{
    if (!zids.initialized) return ZidErr_ClientIdx;
    ZID_MutexLock(&zidsFg.FgClientsMtx);
    tZidsFgClient *fc = zidsFgFind(clientId);
    int rc = 0, bigId = 0;
    if (!fc)
        rc = ZidErr_ClientIdx;
    else if (size < 0)
        rc = ZidErr_InvalidParam;
    else if (fc->version <= 125)
        rc = ZidErr_ClientTooOld;
    else if (!(fc->status & ZidStatus_UpMask))
        rc = ZidErr_ServerDown;
    if (rc == 0) {
        // Setting a size ends the loan of a big message the application still holds from this
        // client, so pointers to its payload must not be used after this call.
        zidsFgReturnBig(fc);
        fc->bigSize = size;
        // The new id makes big messages of the former configuration recognisable as outdated, both
        // in the I/O thread and in ZidsGetAppMsgFrom. It wraps from 65535 to 0, as the wire format
        // carries 16 bits.
        fc->bigId = (fc->bigId + 1) & 0xFFFF;
        bigId = fc->bigId;
        if (ZIDDEBUG(ZidDbg_BigMsg))
            zidDbgLogClient(clientId, "ZidsSetBigAppMsgSize(%d, %d): id=%hu\n", clientId, size,
                            uint16_t(bigId));
    }
    ZID_MutexUnlock(&zidsFg.FgClientsMtx);
    if (rc != 0) return rc;
    if (void *p = zidsAllocToIO(sizeof(tToIOBigSize))) {
        zidsPutRec(p, tToIOBigSize{ToIO_BigSize, clientId, bigId, size});
        rt_queue_send(zids.ToIO, p, sizeof(tToIOBigSize), 0);
    }
    return 0;
}

int ZidsGetBigAppMsgSize(int clientId)
{
    if (!zids.initialized) return ZidErr_ClientIdx;
    ZID_MutexLock(&zidsFg.FgClientsMtx);
    tZidsFgClient *fc = zidsFgFind(clientId);
    int size = fc ? fc->bigSize : ZidErr_ClientIdx;
    ZID_MutexUnlock(&zidsFg.FgClientsMtx);
    return size;
}

// ---- foreground: taking messages ----

int ZidsGetAppMsgFrom(int *channel, void *buf, int bufSize, int *len, int *sender)
{
    if (!zids.initialized) return 0;
    // Asking for the next message ends the use of the previous big one, even when no new message
    // waits. Its client can then send another big message.
    if (zidsFg.lastBig) zidsReturnLastBig();
    for (;;) {
        void *block;
        long n = rt_queue_receive(zids.AppMsgsFromIO, &block, ZidQ_NoWait);
        if (n < 0) {
            zidsFg.lastMsg = nullptr;
            zidsFg.lastMsgLen = 0;
            zidsFg.lastMsgClient = -1;
            return 0;
        }
        auto r = zidsGetRec<tAppRec>(block);
        int copied = 0;
        if (r.type == AppRec_Big) {
            ZID_MutexLock(&zidsFg.FgClientsMtx);
            tZidsFgClient *fc = zidsFgFind(r.sender);
            // The client may have left or been given a new size while the record was queued. The
            // buffer is then returned at once and the search goes on, so the caller does not
            // notice the dropped message.
            if (!fc || fc->bigId != r.bigId) {
                if (ZIDDEBUG(ZidDbg_BigMsg))
                    zidDbgLog("Drop outdated Big id=%hu msg (fg)\n", uint16_t(r.bigId));
                r.big->inFgUse = 0;
                ZID_MutexUnlock(&zidsFg.FgClientsMtx);
                rt_queue_free(zids.AppMsgsFromIO, block);
                continue;
            }
            // The client record notes the loan so that a later size change can end it through
            // zidsFgReturnBig.
            fc->bigHeld = r.big;
            ZID_MutexUnlock(&zidsFg.FgClientsMtx);
            zidsFg.lastBig = r.big;
            zidsFg.lastMsg = r.big->rb.buffer + ZidBigHdrSize;
            zidsFg.lastMsgLen = r.len;
            zidsFg.lastMsgClient = r.sender;
            // Of a big message of 5000 bytes, a buffer of 64 gets 16 bytes and one of 10 gets 10;
            // a negative bufSize counts as 0. The full payload is available through
            // ZidsGetLastAppMsgBuf.
            copied = std::min({r.len, 16, std::max(bufSize, 0)});
            if (copied > 0) memcpy(buf, zidsFg.lastMsg, size_t(copied));
        } else {
            // Serial number 0 would tell the caller that no message waits, so such a message is
            // skipped.
            if (r.serial == 0) {
                rt_queue_free(zids.AppMsgsFromIO, block);
                continue;
            }
            copied = std::min(r.len, std::max(bufSize, 0));
            if (copied > 0) memcpy(buf, static_cast<uint8_t *>(block) + sizeof r, size_t(copied));
            // For an ordinary message the pointer leads to the caller's own buffer, as the queue
            // block is freed below. It is valid only as long as that buffer exists and is
            // unchanged.
            zidsFg.lastMsg = static_cast<const uint8_t *>(buf);
            zidsFg.lastMsgLen = copied;
            zidsFg.lastMsgClient = -1;
        }
        rt_queue_free(zids.AppMsgsFromIO, block);
        if (channel) *channel = r.channel;
        if (len) *len = copied;
        if (sender) *sender = r.sender;
        zidsCount(6);
        if (ZIDDEBUG(ZidDbg_AppMsg) && channelTaken(ZidDebugAppMsgRecvMask, r.channel)) {
            char dump[128];
            zidHexDump(dump, zidsFg.lastMsg, std::min(copied, 16), 16);
            zidLogger("ZID: ZidsGetAppMsg(@%d t=%2d l=%5d%c): %s", r.sender, r.channel, r.len,
                      r.type == AppRec_Big ? 'b' : 'r', dump);
        }
        return int(r.serial);
    }
}

int ZidsGetAppMsg(int *channel, void *buf, int bufSize, int *len)
{
    return ZidsGetAppMsgFrom(channel, buf, bufSize, len, nullptr);
}

const void *ZidsGetLastAppMsgBuf(int *len)
{
    // Without a message, *len keeps its former value, so the caller has to test the returned
    // pointer first.
    if (!zidsFg.lastMsg) return nullptr;
    if (len) *len = zidsFg.lastMsgLen;
    return zidsFg.lastMsg;
}
