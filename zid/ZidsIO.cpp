// ZID server I/O side: the I/O thread's loop (requests of the cycle from ToIO, reading and
// answering clients, accepting connections), the socket-watch thread that wakes it, and the
// client records with their connection state machine. Only the I/O thread touches sockets and
// client records; the cycle learns about clients through FromIO.
#include "zid/Zids_Internal.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

tZidsIO zidsIO;

// Handler results besides 0 (read on) and negative error codes (delete the client).
enum {
    ZidsH_Pause = 1,      // stop reading this client in this pass
    ZidsH_Delete = -10000 // delete the client without an error trace (its trace is given)
};

// Disconnect reason of a client dropped because the foreground does not take FromIO.
static const char ServerBusy[] = "Server busy";

// ---- socket list of the watch thread ----

static pollfd s_sockList[ZidsMaxClients + 1];
// Counts the clients plus the accept socket, hence the array's one extra place. List and count are
// guarded by zids.sockListLock because the watch thread copies them.
static int s_nSockList;

// Adds to the eventfd, which makes the poll in watchThread return. A negative wakeFd means there
// is nothing to wake.
static void wakeWatch(void)
{
    if (zids.wakeFd >= 0) {
        uint64_t one = 1;
        (void)!write(zids.wakeFd, &one, sizeof one);
    }
}

// To be called after a client was added to or removed from zidsIO. The wake-up ends a poll still
// running on the old list.
static void rebuildSockList(void)
{
    ZID_MutexLock(&zids.sockListLock);
    int n = 0;
    for (int i = 0; i < zidsIO.nClients; i++)
        s_sockList[n++] = {zidsIO.Clients[i]->cmdSock, POLLIN, 0};
    s_sockList[n++] = {zids.AnchorSock, POLLIN, 0};
    s_nSockList = n;
    ZID_MutexUnlock(&zids.sockListLock);
    wakeWatch();
}

// ---- client status ----

void zidsSetClientStatus(tZidsClient *c, int status)
{
    int old = c->status;
    c->status = status;
    if (ZIDDEBUG(ZidDbg_Status))
        zidDbgLogClient(c->id, "Status %02x/%s -> %02x/%s\n", old, ZidStrStatus(old), status,
                        ZidStrStatus(status));
    if (status == ZidStatus_Pending ||
        (status == ZidStatus_UpUnsubscribed && old == ZidStatus_Pending))
        return; // the foreground learns these from the add-client record
    void *p = zidsIOAllocWait(sizeof(tFromIOStatus), "requestClientStatus()");
    // The client is not deleted here, because callers up the stack still use c; zidsPollIO drops
    // it once they have returned.
    if (!p) {
        c->dropPending = 1; // the foreground's view of it would be wrong from now on
        return;
    }
    zidsPutRec(p, tFromIOStatus{FromIO_Status, c->id, status});
    zidsIOSend(zids.FromIO, p, sizeof(tFromIOStatus));
}

tZidsClient *zidsFindClient(int id)
{
    for (int i = 0; i < zidsIO.nClients; i++)
        if (zidsIO.Clients[i]->id == id) return zidsIO.Clients[i];
    return nullptr;
}

// ---- big buffers ----

void zidsPurgeBigBuffers(void)
{
    bool freed = false;
    for (int i = 0; i < zidsIO.nBigBuffers;) {
        tZidsBigBuf *b = zidsIO.BigBuffers[i];
        // Both sides must be done with a buffer: released is set when the client goes, inFgUse
        // tells whether the foreground still needs it. After a removal i stays, because the last
        // buffer has moved into this slot and is still to be checked.
        if (b->released && !b->inFgUse.load()) {
            zidFreeCmdReadBuf(&b->rb);
            delete b;
            zidsIO.BigBuffers[i] = zidsIO.BigBuffers[--zidsIO.nBigBuffers];
            freed = true;
        } else {
            i++;
        }
    }
    zidsIO.PurgeNeeded = zidsIO.PurgeNeeded && !freed;
}

static tZidsBigBuf *addBigBuffer(void)
{
    // Buffers of deleted clients hold list places until purged, so a purge comes before the test
    // for a full list.
    if (zidsIO.PurgeNeeded) zidsPurgeBigBuffers();
    if (zidsIO.nBigBuffers >= ZidsMaxBigBuffers)
        zidAbort("zidAddBigBuffer(): List full!", ZidErr_Internal);
    auto *b = new tZidsBigBuf;
    b->rb = tZidCmdReadBuf{};
    b->inFgUse = 0;
    b->released = 0;
    if (zidAllocCmdReadBuf(&b->rb, ZidBigHdrSize, nullptr) != 0) {
        delete b;
        return nullptr;
    }
    zidsIO.BigBuffers[zidsIO.nBigBuffers++] = b;
    return b;
}

void zidsResetReadBufs(tZidsClient *c)
{
    c->curBuf = &c->readBuf;
    zidStartCmdMsg(&c->readBuf);
    if (c->big) zidStartCmdMsg(&c->big->rb);
}

// ---- deleting, disconnecting, rejecting ----

void zidsDeleteClient(tZidsClient *c, const char *where)
{
    // c is gone on return. Callers walking zidsIO.Clients must go downward or stop, since the last
    // record moves into the freed slot.
    if (ZIDDEBUG(ZidDbg_Connect))
        zidDbgLogClient(c->id, "Delete client (id=%d, status=%02x, in %s)\n", c->id, c->status,
                        where);
    // The foreground knows only announced clients; a delete record that finds no room is
    // owed and goes out before any later record.
    if (c->announced) {
        if (void *p = zidsIOAllocWait(sizeof(tFromIOClient), "requestDelClient()")) {
            zidsPutRec(p, tFromIOClient{FromIO_DelClient, c->id});
            if (zidsIOSend(zids.FromIO, p, sizeof(tFromIOClient)) != 0)
                zidAbort("requestDelClient()/rt_queue_send()", ZidErr_Internal);
        } else if (!zids.stop.load()) { // at shut-down nobody polls any more
            if (zidsIO.nOwedDel < ZidsMaxClients)
                zidsIO.OwedDel[zidsIO.nOwedDel++] = c->id;
            else
                zidErr(0, "Client %d: its delete record is lost\n", c->id); // cannot happen
        }
    }
    zidSetBlockingMode(c->cmdSock, 0);
    close(c->cmdSock);
    if (c->dataSock >= 0) close(c->dataSock);
    if (c->dataQueueUp) zidQueueExit(&c->dataQueue);
    zidFreeCmdReadBuf(&c->readBuf);
    // The foreground may still be reading a big message, so the buffer can outlive the client. If
    // it is in use now, PurgeNeeded makes a later pass of zidsPollIO try again.
    if (c->big) {
        c->big->released = 1;
        zidsIO.PurgeNeeded = 1;
        if (!c->big->inFgUse.load()) zidsPurgeBigBuffers();
    }
    zidFreeTcpBuf(&c->tcpBuf);
    for (int i = 0; i < zidsIO.nClients; i++) {
        if (zidsIO.Clients[i] != c) continue;
        zidsIO.Clients[i] = zidsIO.Clients[--zidsIO.nClients];
        break;
    }
    delete c;
    // Comes after the close, so that the watch thread stops polling a descriptor number the system
    // may give out again.
    rebuildSockList();
}

// Writes a short message and gives the socket two brief chances to take what is left. The
// flushes do not block: a peer that does not read must not stall the I/O thread.
static void writeFinal(tZidsClient *c, const void *msg)
{
    if (zidWriteTcpMsg(c->cmdSock, &c->tcpBuf, msg) != 0) return;
    for (int i = 0; i < 2 && c->tcpBuf.filled > 0; i++) {
        zidShortSleep();
        if (zidFlushTcpBuffer(c->cmdSock, &c->tcpBuf, 1) != 0) break;
    }
}

// Sends the message and no more; the caller still has to delete the client, either with
// zidsDeleteClient or by returning ZidsH_Delete.
void zidsDisconnectClientRec(tZidsClient *c, const char *reason)
{
    uint8_t msg[ZidDisconnectSize];
    zidDisconnect2Msg(msg, reason ? reason : "");
    if (ZIDDEBUG(ZidDbg_Connect))
        zidDbgLogClient(c->id, "Disconnect client, cause: %s\n", reason ? reason : "");
    writeFinal(c, msg);
}

void zidsRejectClient(tZidsClient *c)
{
    uint8_t msg[ZidMsgHdrSize];
    zidReject2Msg(msg);
    writeFinal(c, msg);
}

static void disconnectById(const char *reason, int id)
{
    // An id of 0 stands for everyone. For any other id the walk ends at the hit, and an id that is
    // already gone changes nothing.
    for (int i = zidsIO.nClients - 1; i >= 0; i--) {
        if (i >= zidsIO.nClients) continue;
        tZidsClient *c = zidsIO.Clients[i];
        if (id != 0 && c->id != id) continue;
        zidsDisconnectClientRec(c, reason);
        zidsDeleteClient(c, "zidsDisconnectClient()");
        if (id != 0) break;
    }
}

void zidsDeleteAllClients(const char *reason)
{
    disconnectById(reason, 0);
    zidsPurgeBigBuffers();
}

// ---- accepting ----

static void acceptClients(void)
{
    for (;;) {
        // Polling with no timeout first keeps accept4 from waiting when no connection is left; the
        // loop takes the whole backlog in one pass.
        pollfd p = {zids.AnchorSock, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return;
        sockaddr_in peer{};
        socklen_t plen = sizeof peer;
        int s = accept4(zids.AnchorSock, reinterpret_cast<sockaddr *>(&peer), &plen, SOCK_CLOEXEC);
        if (s < 0) return;
        // Beyond the limit a connection is closed without a message, and the loop goes on to clear
        // out the rest.
        if (zidsIO.nClients >= ZidsCfg.maxClients) {
            close(s);
            continue;
        }
        // The datagram socket for data is made now but gets its destination in handleConnect, when
        // the client has named its port.
        tZidSocket d = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (d < 0 || zidSetBlockingMode(s, 1) != 0 || zidSetBlockingMode(d, 1) != 0) {
            zidSetBlockingMode(s, 0);
            close(s);
            if (d >= 0) close(d);
            continue;
        }
        zidSetLinger(s);
        zidSetIntSockOptGen(s, IPPROTO_TCP, TCP_NODELAY, 1);
        zidSetIntSockOpt(s, SO_SNDBUF,
                         ZidsCfg.CmdSockSendSize > 0 ? ZidsCfg.CmdSockSendSize : 520000);
        zidSetIntSockOpt(d, SO_SNDBUF,
                         ZidsCfg.DataSockSendSize > 0 ? ZidsCfg.DataSockSendSize : 131072);

        auto *c = new tZidsClient{};
        c->id = zids.NextClientId++;
        c->status = ZidStatus_Down;
        c->cmdSock = s;
        c->dataSock = d;
        c->peerAddr = ntohl(peer.sin_addr.s_addr);
        c->big = addBigBuffer();
        int chunk = ZidsCfg.TcpBufMaxWrite > 0 ? ZidsCfg.TcpBufMaxWrite : 0;
        if (!c->big || zidAllocCmdReadBuf(&c->readBuf, -1, nullptr) != 0 ||
            zidAllocTcpBuf(&c->tcpBuf, std::max(ZidsCfg.CmdSendBufSize, int(ZidMsgMaxSize)),
                           chunk) != 0) {
            zidErr(ZidErr_NoMem, "Out of memory for a new client\n");
            // The big buffer is already in the list, so it is marked for the purge instead of
            // being freed here.
            if (c->big) c->big->released = 1, zidsIO.PurgeNeeded = 1;
            zidFreeCmdReadBuf(&c->readBuf);
            close(s);
            close(d);
            delete c;
            continue;
        }
        c->curBuf = &c->readBuf;
        zidsIO.Clients[zidsIO.nClients++] = c;
        rebuildSockList();
        zidsSetClientStatus(c, ZidStatus_Pending);
        if (ZIDDEBUG(ZidDbg_Connect)) zidDbgLogClient(c->id, "Create client (id=%d)\n", c->id);
    }
}

// ---- Connect ----

static bool peerAllowed(uint32_t ip)
{
    // An empty list admits everybody. Addresses are compared in host byte order, as ntohl left
    // them in peerAddr.
    if (ZidsCfg.nAllowedPeers == 0) return true;
    for (int i = 0; i < ZidsCfg.nAllowedPeers; i++)
        if (ZidsCfg.AllowedPeers[i] == ip) return true;
    return false;
}

// The client receives a bare reject message; the cause goes to the debug log.
static int rejectWith(tZidsClient *c, const char *why)
{
    if (ZIDDEBUG(ZidDbg_Connect)) zidDbgLogClient(c->id, "%s\n", why);
    zidsRejectClient(c);
    return ZidsH_Delete;
}

// Turns a pending connection into a served client: checks, data destination, dictionary message,
// status, announcement. A failure before the announcement leaves nothing for the foreground to
// undo, because it has not heard of the client.
static int handleConnect(tZidsClient *c, const uint8_t *msg, int len)
{
    tZidConnectMsg cm;
    if (zidMsg2Connect(&cm, msg, len) != 0 ||
        zidConnectTags(nullptr, nullptr, cm.tags, cm.tagsLen) != 0)
        return ZidErr_InvalidParam;
    c->version = cm.version;
    c->chanMask = cm.chanMask;
    if (c->version < 105) return rejectWith(c, "Rejecting client < 1.05, talks outdated protocol");
    // The acceptance is the prebuilt dictionary message, compressed once UseZlib is set, which
    // versions below 120 (1.20) cannot read.
    if (zidsIO.UseZlib && c->version < 120)
        return rejectWith(c, "Rejecting client < 1.20, doesn't support Zlib");
    if (zidsIO.ActiveDict && zidsIO.ActiveDict->Has64 && c->version < 121)
        return rejectWith(c, "Rejecting client < 1.21, doesn't support 64-bit-integers");
    // The tags travel to the foreground in one FromIO record; one that can never fit the ring
    // would stall this thread for good.
    const int tagsLen = cm.tags ? cm.tagsLen : 0;
    // The extra byte is a terminating zero: 10 bytes of tags take sizeof(tFromIOAdd) + 11, with
    // the zero at offset sizeof(tFromIOAdd) + 10.
    const size_t addSize = sizeof(tFromIOAdd) + size_t(tagsLen) + 1;
    if (addSize > rt_queue_maxalloc(zids.FromIO)) {
        zidErr(0,
               "Client %d sent %d bytes of connect tags, more than the %zu the server takes, "
               "rejected\n",
               c->id, tagsLen, rt_queue_maxalloc(zids.FromIO) - sizeof(tFromIOAdd) - 1);
        return rejectWith(c, "Rejecting client, connect tags too long");
    }

    sockaddr_in peer{};
    socklen_t plen = sizeof peer;
    if (getpeername(c->cmdSock, reinterpret_cast<sockaddr *>(&peer), &plen) != 0)
        return ZidsH_Delete;
    c->peerAddr = ntohl(peer.sin_addr.s_addr);
    if (!peerAllowed(c->peerAddr)) {
        zidErr(0, "Client %d from %s is not an allowed peer, rejected\n", c->id,
               inet_ntoa(peer.sin_addr));
        return rejectWith(c, "Rejecting client, not an allowed peer");
    }
    sockaddr_in to = peer;
    // dataPortNet is already in network byte order, so its bytes are copied unchanged. Connecting
    // a datagram socket sends nothing; it fixes the destination for later sends.
    memcpy(&to.sin_port, &cm.dataPortNet, 2);
    if (connect(c->dataSock, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        if (ZIDDEBUG(ZidDbg_Connect)) zidDbgLogClient(c->id, "Unable to connect to new client\n");
        return ZidsH_Delete;
    }
    if (zidWriteTcpMsg(c->cmdSock, &c->tcpBuf, zidsIO.DataDictMsg) != 0) {
        if (ZIDDEBUG(ZidDbg_Connect))
            zidDbgLogClient(c->id, "Unable to send acceptance message to new client\n");
        return ZidsH_Delete;
    }
    // Set before the add record is filled, which carries c->status; zidsSetClientStatus itself
    // stays silent about this transition.
    zidsSetClientStatus(c, ZidStatus_UpUnsubscribed);

    auto *p = static_cast<uint8_t *>(zidsIOAllocWait(addSize, "requestAddClient()"));
    if (!p) {
        // The foreground would never hear of it: a client it cannot serve.
        if (zids.stop.load()) return 0;
        zidErr(0, "Client %d dropped: the application takes no news of clients\n", c->id);
        zidsDisconnectClientRec(c, ServerBusy);
        return ZidsH_Delete;
    }
    zidsPutRec(p, tFromIOAdd{FromIO_AddClient, c->id, c->status, c->chanMask, c->version,
                             c->peerAddr, tagsLen});
    if (tagsLen) memcpy(p + sizeof(tFromIOAdd), cm.tags, size_t(tagsLen));
    p[sizeof(tFromIOAdd) + tagsLen] = 0;
    if (zidsIOSend(zids.FromIO, p, addSize) != 0)
        zidAbort("requestAddClient()/rt_queue_send()", ZidErr_Internal);
    // Set only once the add record is queued, because zidsDeleteClient sends a delete record for
    // announced clients alone.
    c->announced = 1;
    return 0;
}

// ---- command messages ----

int zidsHandleCmdMsg(tZidsClient *c, const uint8_t *msg, int len)
{
    bool up = (c->status & ZidStatus_UpMask) != 0;
    unsigned kind = zidMsgKind(msg);
    // A message that does not fit the status is ignored with 0 instead of dropping the client: it
    // may have been sent before the client saw the change, such as a Subscribe that crosses a
    // dictionary change.
    switch (kind) {
    case ZidMsg_Connect:
        return c->status == ZidStatus_Pending ? handleConnect(c, msg, len) : 0;
    case ZidMsg_Disconnect:
        if (ZIDDEBUG(ZidDbg_Connect)) zidDbgLogClient(c->id, "Client disconnects\n");
        return ZidsH_Delete;
    case ZidMsg_Subscribe:
        return up && c->status != ZidStatus_UpDictChange ? zidsHandleSubscribe(c, msg, len) : 0;
    case ZidMsg_Ready:
        return c->status == ZidStatus_UpSubscribing ? zidsHandleReady(c, msg, len) : 0;
    case ZidMsg_Repeat:
        return c->status == ZidStatus_UpReady ? zidsHandleRepeat(c, msg, len) : 0;
    case ZidMsg_AppDef:
        return up ? zidsHandleAppDef(c, msg, len) : 0;
    case ZidMsg_DictAccept:
        return c->status == ZidStatus_UpDictChange ? zidsHandleDictAccept(c, msg, len) : 0;
    case ZidMsg_Big:
        return zidsHandleBig(c, msg, len);
    case ZidMsg_Skipped:
        zidsResetReadBufs(c);
        return 0;
    default:
        if (ZIDDEBUG(ZidDbg_CmdTraffic))
            zidDbgLogClient(c->id, "Ignore unknown kind=%u message\n", kind);
        return 0;
    }
}

// Reads and handles the client's messages until none is complete. false when it was deleted.
static bool readClient(tZidsClient *c)
{
    // Finishes what the previous pass had to leave. Until the waiting message is handed over or
    // the big buffer is free, nothing new is read from this client.
    if (c->handOverPending) {
        if (!zidsRetryHandOver(c)) return true;
    } else if (c->bigSwitchDelayed) {
        if (c->big->inFgUse.load()) return true;
        c->bigSwitchDelayed = 0;
        // Below 0 the client is dropped, 0 means wait again, and above 0 reading continues.
        int r = zidsBigHeader(c);
        if (r < 0) {
            zidsDeleteClient(c, "zidsPollIO()-3");
            return false;
        }
        if (r == 0) return true;
    }
    for (;;) {
        // Fetched anew in each turn, since handling a message can switch buffers, as
        // zidsResetReadBufs does.
        tZidCmdReadBuf *b = c->curBuf;
        int r = zidReadCmdMsg(c->cmdSock, b);
        if (r == ZidRead_Incomplete) return true;
        if (r == ZidRead_Broken) {
            if (b->filled > 0 && b->state != ZidRead_Complete)
                zidErr(0,
                       "Client %d closed its connection in the middle of a message (%d bytes "
                       "read), dropped\n",
                       c->id, b->filled);
            zidsDeleteClient(c, "zidsPollIO()-2");
            return false;
        }
        // Without a valid length the start of the next message cannot be found, so the connection
        // is given up.
        if (r == ZidRead_BadLength) {
            zidErr(0, "Client %d sent a message of kind %u with illegal length %u, dropped\n",
                   c->id, zidMsgKind(b->buffer), zidMsgLength(b->buffer));
            zidsDeleteClient(c, "zidsPollIO()-2");
            return false;
        }
        if (r == ZidRead_BigHeader) {
            int k = zidsBigHeader(c);
            if (k < 0) {
                zidsDeleteClient(c, "zidsPollIO()-2");
                return false;
            }
            if (k == 0) return true;
            continue;
        }
        int rc = zidsHandleCmdMsg(c, b->buffer, b->filled);
        if (rc == ZidsH_Pause || c->dropPending) return true;
        // Tested before the general rc < 0 because ZidsH_Delete is negative itself and would
        // otherwise be logged as a bad message.
        if (rc == ZidsH_Delete) {
            zidsDeleteClient(c, "zidsPollIO()-2");
            return false;
        }
        if (rc < 0) {
            if (ZIDDEBUG(ZidDbg_CmdTraffic))
                zidDbgLogClient(c->id, "Msg handler returned error (%d)\n", rc);
            zidErr(0, "Client %d sent a bad %s message (%s), dropped\n", c->id,
                   zidStrMsg(zidMsgKind(b->buffer)), ZidStrError(rc));
            zidsDeleteClient(c, "zidsPollIO()-2");
            return false;
        }
    }
}

// ---- requests of the foreground ----

static int handleToIO(const void *rec, int len)
{
    // Returns -1 except for ToIO_Sockets, whose event class ends the drain.
    switch (zidsRecType(rec)) {
    case ToIO_Echo:
        break;
    case ToIO_Disconnect: {
        auto r = zidsGetRec<tToIOClient>(rec);
        // The reason text follows the record directly. strnlen stops at the record's end, so a
        // missing terminator cannot lead beyond it.
        std::string reason(
            static_cast<const char *>(rec) + sizeof r,
            strnlen(static_cast<const char *>(rec) + sizeof r, size_t(len) - sizeof r));
        disconnectById(reason.c_str(), r.clientId);
        break;
    }
    case ToIO_SetInfo:
        zidsIOSetInfo(rec, len);
        break;
    case ToIO_Announce:
        zidsIOAnnounce();
        break;
    case ToIO_AppMsg:
        zidsIOWriteAppMsg(rec, len);
        break;
    case ToIO_Restart:
        zids.RestartId = (zids.RestartId + 1) & 0xFF;
        break;
    case ToIO_TakeDict: {
        auto r = zidsGetRec<tToIOTakeDict>(rec);
        zidsIOTakeDict(r.reply, r.dict);
        break;
    }
    case ToIO_Data:
        zidsIOSendData(rec, len);
        break;
    case ToIO_BigSize:
        zidsIOBigSize(rec);
        break;
    case ToIO_Free:
        // Queued like any other request, so the block is freed after the records sent before it
        // were handled.
        free(zidsGetRec<tToIOFree>(rec).block);
        break;
    case ToIO_Sockets:
        return zidsGetRec<tToIOSockets>(rec).eventClass;
    default:
        zidAbort("evalMessagesToIO(): Unknown msg", ZidErr_Internal);
    }
    return -1;
}

// Takes the foreground's requests; the socket-event class of this pass.
static int drainToIO(void)
{
    int eventClass = 0;
    int64_t timeout = ZidsCfg.QTimeoutToIO_ns;
    for (;;) {
        void *rec = nullptr;
        // Just the first receive may wait, for the configured time; after that the queue is
        // emptied without waiting.
        long n = rt_queue_receive(zids.ToIO, &rec, timeout);
        if (n < 0) break;
        timeout = ZidQ_NoWait;
        zidsCount(2);
        // ZIDQDELAY is read once, at the first request, and converted from milliseconds: 2.5
        // becomes 2500 us. That request is not slowed down yet, later ones are. An absent or
        // negative value leaves -1, no delay.
        if (!zidsIO.qDelayRead) {
            zidsIO.qDelayRead = 1;
            zidsIO.qDelay_us = -1;
            if (const char *d = ZID_U8_getenv("ZIDQDELAY")) {
                double ms = atof(d);
                if (ms >= 0) zidsIO.qDelay_us = int(ms * 1000);
            }
        } else if (zidsIO.qDelay_us >= 0) {
            zidSleep_us(zidsIO.qDelay_us);
        }
        int cls = handleToIO(rec, int(n));
        rt_queue_free(zids.ToIO, rec);
        // A socket record ends the drain, so sockets get their turn even if the foreground keeps
        // sending; the remaining requests wait for the next pass.
        if (cls >= 0) {
            eventClass = cls;
            break;
        }
    }
    // Without a watch thread nobody reports sockets, so both classes are tried in every pass: 2
    // for clients and 1 for new connections, together 3.
    return ZidsCfg.SingleIOThread ? 3 : eventClass;
}

// ---- the I/O loop ----

// Drops a client about which the foreground could not be told something: its view of the
// client would stay wrong.
static void dropUnheard(tZidsClient *c)
{
    zidErr(0, "Client %d dropped: the application takes no news of clients\n", c->id);
    zidsDisconnectClientRec(c, ServerBusy);
    zidsDeleteClient(c, "zidsPollIO()-4");
}

void zidsPollIO(void)
{
    // A zero in stats[0] asks for a reset: the other counters are cleared and this pass counts as
    // 1.
    if (zids.stats[0].fetch_add(1) == 0) {
        ZID_MutexLock(&zids.statLock);
        for (auto &s : zids.stats) s = 0;
        zids.stats[0] = 1;
        ZID_MutexUnlock(&zids.statLock);
    }
    if (zidsIO.PurgeNeeded) zidsPurgeBigBuffers();
    int eventClass = drainToIO();

    if (zidsIO.nOwedDel > 0) zidsFlushOwedDeletes();
    // Clients can vanish inside the loop. With three of them, deleting index 1 moves index 2
    // there, and the walk continues with 0; the moved one has had its turn.
    for (int i = zidsIO.nClients - 1; i >= 0; i--) {
        if (i >= zidsIO.nClients) continue;
        tZidsClient *c = zidsIO.Clients[i];
        if (c->dropPending) {
            dropUnheard(c);
            continue;
        }
        if (c->tcpBuf.filled > 0 && zidFlushTcpBuffer(c->cmdSock, &c->tcpBuf, 0) != 0) {
            zidsDeleteClient(c, "zidsPollIO()-1");
            continue;
        }
        // A message read whole that waits for room in AppMsgsFromIO or for the big buffer has
        // left the socket, which need not become readable again: it is retried in every pass.
        const bool waiting = c->handOverPending || c->bigSwitchDelayed;
        // readClient returns false when it deleted c, and the && then keeps c from being touched.
        // dropPending is looked at again because a handler may have set it.
        if (((eventClass & 2) || waiting) && readClient(c) && c->dropPending) dropUnheard(c);
    }
    // Done after the reading, so that places freed in this pass can be taken.
    if (eventClass & 1) acceptClients();
    // The watch thread's record is being made while this thread already runs: its mode says
    // whether there is one (a signal before it waits is kept for it).
    if (!ZidsCfg.SingleIOThread && eventClass != 0) ZID_SemSignal(zids.sockWatchSem);
}

static void ioThread(void *)
{
    zids.ioRunning = 1;
    while (!zids.stop.load()) zidsPollIO();
    zids.ioRunning = 0;
}

static void watchThread(void *)
{
    // Reports ready sockets to the I/O thread and then waits for its signal. Without that wait
    // poll would return at once for data not read yet, and ToIO would fill with repeated records.
    zids.watchRunning = 1;
    pollfd fds[ZidsMaxClients + 2];
    while (!zids.stop.load()) {
        ZID_MutexLock(&zids.sockListLock);
        int n = s_nSockList;
        // A copy lets the poll run without the lock, so rebuildSockList is not held up.
        std::copy(s_sockList, s_sockList + n, fds);
        ZID_MutexUnlock(&zids.sockListLock);
        fds[n] = {zids.wakeFd, POLLIN, 0};
        // The 100 ms limit lets the loop notice stop without any event.
        if (poll(fds, nfds_t(n + 1), 100) <= 0) continue;
        if (fds[n].revents) {
            // The read resets the eventfd counter; otherwise the next poll would return
            // immediately.
            uint64_t v;
            (void)!read(zids.wakeFd, &v, sizeof v);
        }
        int cls = 0;
        for (int i = 0; i < n; i++) {
            if (!fds[i].revents) continue;
            // Errors and hang-ups count as well, so the I/O thread finds a broken connection by
            // reading. A client and the accept socket together give 3.
            cls |= fds[i].fd == zids.AnchorSock ? 1 : 2;
        }
        // Woken just for a new list: start over with it.
        if (cls == 0) continue;
        // The I/O thread drains ToIO in every pass: room comes, unless the server stops.
        void *p = rt_queue_alloc(zids.ToIO, sizeof(tToIOSockets));
        if (!p && ZIDDEBUG(ZidDbg_Block))
            zidDbgLog("sockWatch(): message queue full (application too slow?)\n");
        while (!p && !zids.stop.load()) {
            ZidSleep_ms(10);
            p = rt_queue_alloc(zids.ToIO, sizeof(tToIOSockets));
        }
        if (!p) break;
        zidsPutRec(p, tToIOSockets{ToIO_Sockets, cls});
        rt_queue_send(zids.ToIO, p, sizeof(tToIOSockets), 0);
        while (!zids.stop.load() && ZID_SemTimedWait(zids.sockWatchSem, 100000) != 0) {
        }
    }
    zids.watchRunning = 0;
}

static int startThread(tZidTask **task, const char *name, int stack, tZidTaskFunc fn)
{
    if (VKTh_TaskCreate(task, name, stack, ZidsCfg.BackgroundPrio) != 0) {
        fprintf(stderr, "ZidsInit(): VKTh_TaskCreate(%s) failed\n", name);
        return -1;
    }
    int cpu = ZidsCfg.BackgroundCPU;
    // Two attempts at most: with BackgroundCPU 3 a failure sets cpu to -1 and the start is
    // repeated without affinity. With a negative cpu the first failure is final.
    for (int attempt = 0;; attempt++) {
        if (cpu >= 0) ZID_TaskAffSet(*task, cpu);
        errno = 0;
        const int rc = ZID_TaskStart(*task, fn, nullptr);
        if (rc == 0) return 0;
        if (cpu < 0 || attempt > 0) {
            // Saved before fprintf can change it.
            const int err = errno;
            fprintf(stderr, "ZidsInit(): VKTh_TaskStart(%s) on CPU=%d failed\n", name, cpu);
            // The log names the cause: the system's reason, or what could not be applied.
            zidErr(ZidErr_System, "ZidsInit(): the thread '%s' could not be started: %s\n", name,
                   rc == -3   ? "its priority was refused"
                   : rc == -4 ? "its processor affinity was refused"
                   : err != 0 ? strerror(err)
                              : "no reason given");
            VKTh_TaskDestroy(*task);
            *task = nullptr;
            return -1;
        }
        fprintf(stderr, "ZidsInit(): Trying to start thread %s on different CPU\n", name);
        ZID_TaskAffClr(*task, -1);
        cpu = -1;
    }
}

int zidsStartThreads(void)
{
    if (const char *s = ZID_U8_getenv("ZIDBGPRIO")) ZidsCfg.BackgroundPrio = atoi(s);
    if (const char *s = ZID_U8_getenv("ZIDBGCPU")) ZidsCfg.BackgroundCPU = atoi(s);
    if (ZidsCfg.BackgroundPrio < -100000) ZidsCfg.BackgroundPrio = ZID_TaskGetDefault(0);
    // Must precede the starts, since both thread loops end as soon as they see stop.
    zids.stop = 0;
    std::string name = zidsPfx();
    if (startThread(&zids.ioTask, name.c_str(), 102400, ioThread) != 0) return -1;
    if (ZidsCfg.SingleIOThread) return 0;
    // The wake descriptor and the list have to exist before watchThread runs, because it uses both
    // right away.
    zids.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    rebuildSockList();
    std::string name2 = name + "2";
    if (startThread(&zids.watchTask, name2.c_str(), 32768, watchThread) != 0) {
        zidsStopThreads();
        return -1;
    }
    return 0;
}

void zidsStopThreads(void)
{
    // Sets stop first, then ends the two waits of the watch thread, its poll and its semaphore.
    // The threads get up to 1000 sleeps of 1 ms to finish before the tasks are destroyed.
    zids.stop = 1;
    wakeWatch();
    if (zids.sockWatchSem) ZID_SemSignal(zids.sockWatchSem);
    for (int i = 0; i < 1000 && (ZID_TaskRunning(zids.ioTask) || ZID_TaskRunning(zids.watchTask));
         i++)
        ZidSleep_ms(1);
    VKTh_TaskDestroy(zids.ioTask);
    VKTh_TaskDestroy(zids.watchTask);
    zids.ioTask = zids.watchTask = nullptr;
    zids.ioRunning = zids.watchRunning = 0;
    // Closed after the tasks are gone, as watchThread may poll it until then.
    if (zids.wakeFd >= 0) close(zids.wakeFd);
    zids.wakeFd = -1;
}
