// ZID client library: finds servers through the broker, connects, follows the server's
// dictionary, subscribes and reads Data messages, and exchanges application messages. Every
// received message is checked by the wire decoders before it is used.
#include "zid/ZidClient.h"
#include "zid/ZidBroker.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// Drives one client connection from a single thread, with all state held in tZidClient and no
// background work: messages from the server are noticed only while the caller is inside
// ZidClientPoll or a function that calls it. Poll reads one TCP message and hands it to handle,
// which updates the dictionary, status, subscription or inbox. The usual order is connect,
// subscribe, wait for Confirm, then ZidClientRecvData, which reads UDP straight into the value
// slots that ZidClientValue returns. A dictionary change discards the subscription, so the caller
// has to subscribe again. Application messages queue here until ZidClientGetAppMsg takes them.
struct tZidClientInbox {
    struct Msg {
        int channel;
        uint32_t serial;
        std::vector<uint8_t> data;
    };
    std::deque<Msg> q;
};

// ---- finding servers ----

int ZidClientFindServers(tZidAnnounce *list, int max, int timeout_ms)
{
    sockaddr_in broker;
    zidBrokerAddr(&broker, zidBrokerIP());
    tZidSocket s = zidCreateUdpSocket(nullptr, nullptr, nullptr, 0);
    if (s < 0) return -1;
    std::vector<uint8_t> buf(ZidMsgMaxSize);
    int n = zidSetupQueryMessage(buf.data(), nullptr, 0);
    // Stays -1 until the query has gone out, which lets callers tell a failed send from a broker
    // that gave no reply (0).
    int count = -1;
    if (n > 0 && zidSendUdpMsg(s, &broker, buf.data()) == 0) {
        count = 0;
        if (zidWaitForBrokerReply(s, ZidMsg_BrokerReply2, timeout_ms, buf.data(),
                                  int(buf.size())) == 0) {
            int len = int(zidMsgLength(buf.data())), cursor = 0;
            tZidAnnounce info;
            while (count < max && zidBrokerReplyNext(&info, buf.data(), len, &cursor) == 1)
                list[count++] = info;
        }
    }
    close(s);
    return count;
}

int ZidClientFindServer(tZidAnnounce *info, const char *appClass, int port, int timeout_ms)
{
    // The end time is tested only after a query, so even timeout_ms 0 asks the broker once, and
    // the call can overrun by about one 200 ms wait.
    double end = ZidGetTime_ms() + timeout_ms;
    std::vector<tZidAnnounce> list(64);
    do {
        int n = ZidClientFindServers(list.data(), int(list.size()), 200);
        for (int i = 0; i < n; i++) {
            if (appClass && strcmp(list[i].appClass, appClass) != 0) continue;
            if (port && list[i].port != port) continue;
            *info = list[i];
            return 1;
        }
        // A failed query, or a list without a match, can come back well before its 200 ms are used
        // up; the pause keeps this loop from spinning.
        if (n > 0 || n < 0) ZidSleep_ms(10);
    } while (ZidGetTime_ms() < end);
    return 0;
}

// ---- helpers ----

static int sendMsg(tZidClient *c, const void *msg)
{
    // The byte count comes from the message's own header, so the header must be complete before
    // this is called.
    int r = zidWriteInstantTcpData(c->sock, msg, int(zidMsgLength(msg)));
    return r == 0 ? 0 : r == ZidErr_Timeout ? ZidErr_Timeout : ZidErr_System;
}

// Can be called repeatedly, because every pointer and count is reset. It leaves status and
// subsCounter alone; callers set those themselves.
static void dropSubscription(tZidClient *c)
{
    free(c->items);
    free(c->values);
    free(c->reqs);
    // Needs the old nReqs, so the names go before the counts are cleared. reqNames can be null
    // here when its allocation failed.
    for (int i = 0; i < c->nReqs; i++) free(c->reqNames ? c->reqNames[i] : nullptr);
    free(c->reqNames);
    c->items = nullptr;
    c->values = nullptr;
    c->reqs = nullptr;
    c->reqNames = nullptr;
    c->nReqs = c->nItems = 0;
    c->dataSize = 0;
    c->confirmed = 0;
}

// Closes and numbers the decoded entries, applies the first-states block at offset.
static int finishDict(tZidClient *c, const uint8_t *msg, int len, int offset)
{
    zidCloseDict(c->dict);
    // Offset 0 means that the message has no such block, which is what the zlib forms pass.
    if (offset > 0) {
        int r = zidMsg2FirstStates(c->dict->Items, c->dict->nItems, msg, len, offset);
        if (r < 0) return r;
    }
    zidStabilizeDictEntries(c->dict);
    c->dict->Changes = 0;
    return 0;
}

static int applyAccept(tZidClient *c, const uint8_t *msg, int len)
{
    tZidAcceptMsg a;
    if (zidMsg2Accept(&a, msg, len) != 0) return ZidErr_InvalidParam;
    c->serverMask = a.chanMask;
    c->serverVersion = a.version;
    // Compares truth values, not raw numbers: a big-endian server (littleEndian 0) and a
    // little-endian host give 0 != 1, so swap is 1 and ZidClientRecvData picks the swapping
    // decoder.
    c->swap = (a.littleEndian != 0) != (zidHostIsLittleEndian() != 0);
    if (c->dict) zidDeleteDict(c->dict);
    // The count comes from the message, so it is capped at 1048576 before it sizes anything; the
    // extra one keeps the size at least 1 for an empty dictionary.
    c->dict = zidCreateDict(int(std::min<uint32_t>(a.nEntries, 1u << 20)) + 1);
    if (!c->dict) return ZidErr_NoMem;
    c->lastDictKind = int(zidMsgKind(msg));
    if (a.zlib) {
        int r = zidMsgZlib2Dict(c->dict, a.data, a.dataLen, int(a.nEntries), 0);
        return r < 0 ? r : finishDict(c, msg, len, 0);
    }
    int off = zidMsg2DictZ(c->dict, msg, len);
    return off < 0 ? off : finishDict(c, msg, len, off);
}

static int applyDelta(tZidClient *c, const uint8_t *msg, int len)
{
    // A delta only makes sense on top of a dictionary that an Accept has already created.
    if (!c->dict) return ZidErr_InvalidParam;
    int r;
    if (zidMsgKind(msg) == ZidMsg_DictDelta2) {
        uint32_t n;
        const uint8_t *data;
        int dataLen;
        if (zidMsg2DictDelta2(&n, &data, &dataLen, msg, len) != 0) return ZidErr_InvalidParam;
        // The last argument is 1 here and 0 in applyAccept: this call changes an existing
        // dictionary, the other fills a new one.
        r = zidMsgZlib2Dict(c->dict, data, dataLen, int(n), 1);
        if (r >= 0) r = finishDict(c, msg, len, 0);
    } else {
        int off = zidMsg2DictDelta(c->dict, msg, len);
        r = off < 0 ? off : finishDict(c, msg, len, off);
    }
    if (r < 0) return r;
    c->lastDictKind = int(zidMsgKind(msg));
    c->nDictChanges++;
    dropSubscription(c); // its items pointed into the old dictionary
    c->status = ZidStatus_UpUnsubscribed;
    uint8_t answer[32];
    // The answer carries subsCounter, the number of subscriptions sent so far.
    zidDictAccept2Msg(answer, c->subsCounter);
    return sendMsg(c, answer);
}

// Returns the kind on success, so ZidClientWaitFor can match it, and a negative code on failure.
// Kinds that are ignored are returned too and can therefore also end a wait.
static int handle(tZidClient *c, const uint8_t *msg, int len)
{
    unsigned kind = zidMsgKind(msg);
    int r = 0;
    switch (kind) {
    case ZidMsg_Accept:
    case ZidMsg_Accept2:
        r = applyAccept(c, msg, len);
        if (r == 0) c->status = ZidStatus_UpUnsubscribed;
        break;
    case ZidMsg_Reject:
        c->status = ZidStatus_DownRejected;
        return ZidErr_Refused;
    case ZidMsg_Disconnect:
        zidMsg2Disconnect(c->reason, msg, len);
        c->status = ZidStatus_DownDisconnected;
        break;
    case ZidMsg_DictDelta:
    case ZidMsg_DictDelta2:
        r = applyDelta(c, msg, len);
        break;
    case ZidMsg_Confirm: {
        int queueLen, restartId, dataPort;
        if (zidMsg2Confirm(&queueLen, &restartId, &dataPort, msg, len) != 0)
            return ZidErr_InvalidParam;
        c->queueLen = queueLen;
        c->restartId = restartId;
        // A negative port means that the message named none, so an earlier value is kept.
        if (dataPort >= 0) c->serverDataPort = dataPort;
        c->confirmed = 1;
        // Numbering continues across subscriptions: with lastSeq 41, Ready announces 42.
        c->firstSeq = c->lastSeq + 1;
        uint8_t ready[32];
        zidReady2Msg(ready, c->firstSeq);
        r = sendMsg(c, ready);
        // A subscription in which no name was found has dataSize 0; it is confirmed, but the
        // client counts as unsubscribed.
        c->status = c->dataSize > 0 ? ZidStatus_UpReady : ZidStatus_UpUnsubscribed;
        break;
    }
    case ZidMsg_AppDef: {
        uint32_t serial;
        int channel, plen;
        const uint8_t *payload;
        if (zidMsg2AppMsg(&serial, &channel, &payload, &plen, msg, len) != 0)
            return ZidErr_InvalidParam;
        // The payload is copied because the read buffer is used again for the next message.
        c->inbox->q.push_back({channel, serial, std::vector<uint8_t>(payload, payload + plen)});
        break;
    }
    case ZidMsg_BigConfig: {
        int id;
        uint32_t max;
        if (zidMsg2BigConfig(&id, &max, msg, len) != 0) return ZidErr_InvalidParam;
        c->bigId = id;
        c->bigMax = max;
        break;
    }
    default:
        break; // not for clients: ignored
    }
    return r < 0 ? r : int(kind);
}

// ---- connection ----

tZidClient *ZidClientConnect(uint32_t ip, int port, const char *identity,
                             const tZidPropertySet *props, uint32_t chanMask, int version,
                             int timeout_ms, int *error)
{
    int dummy;
    if (!error) error = &dummy;
    *error = ZidErr_System;
    auto *c = static_cast<tZidClient *>(calloc(1, sizeof(tZidClient)));
    if (!c) return *error = ZidErr_NoMem, nullptr;
    // Must come before the first possible ZidClientClose: calloc left both at 0, which is a valid
    // descriptor that Close would then close.
    c->sock = c->dataSock = ZidInvalidSocket;
    c->version = version > 0 ? version : ZidProtoVersion;
    c->status = ZidStatus_Down;
    c->serverDataPort = -1;
    c->inbox = new tZidClientInbox;
    if (zidAllocCmdReadBuf(&c->rb, -1, nullptr) != 0) {
        ZidClientClose(c, 0);
        return nullptr;
    }

    c->dataSock = zidCreateUdpSocket(nullptr, nullptr, nullptr, 0);
    c->sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(ip);
    if (c->dataSock < 0 || c->sock < 0 ||
        connect(c->sock, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        ZidClientClose(c, 0);
        return nullptr;
    }
    // Done only after connect(), which therefore finishes the connection before returning. The
    // read loops below try a read first and call poll() afterwards, so they depend on reads that
    // return at once when nothing is waiting.
    zidSetBlockingMode(c->sock, 1);
    zidSetBlockingMode(c->dataSock, 1);
    zidSetIntSockOptGen(c->sock, IPPROTO_TCP, TCP_NODELAY, 1);
    // Asks for 4 MiB, so that bursts of Data can wait in the kernel while the caller is not in
    // ZidClientRecvData.
    zidSetIntSockOpt(c->dataSock, SO_RCVBUF, 4 << 20);
    c->dataPort = zidGetSocketPort(c->dataSock);

    std::vector<uint8_t> msg(ZidMsgMaxSize);
    int n = zidConnect2Msg(msg.data(), int(msg.size()), c->version, htons(uint16_t(c->dataPort)),
                           chanMask, identity, props);
    if (n < 0 || sendMsg(c, msg.data()) != 0) {
        ZidClientClose(c, 0);
        return nullptr;
    }
    c->status = ZidStatus_Pending;
    // The time-out starts here; the time spent in connect() is not part of it.
    double end = ZidGetTime_ms() + timeout_ms;
    // Messages that leave the status at Pending do not end the loop. A rejection comes back as a
    // negative r, and a Disconnect ends the loop with a down status that is reported as refused
    // below.
    while (c->status == ZidStatus_Pending) {
        int left = int(end - ZidGetTime_ms());
        int r = left > 0 ? ZidClientPoll(c, left) : 0;
        if (r == 0 && left <= 0) {
            *error = ZidErr_Timeout;
            ZidClientClose(c, 0);
            return nullptr;
        }
        if (r < 0) {
            *error = r;
            ZidClientClose(c, 0);
            return nullptr;
        }
    }
    if (!(c->status & ZidStatus_UpMask)) {
        *error = ZidErr_Refused;
        ZidClientClose(c, 0);
        return nullptr;
    }
    *error = 0;
    return c;
}

void ZidClientClose(tZidClient *c, int sayGoodbye)
{
    // Also serves the failure paths of ZidClientConnect, so it has to cope with a client that is
    // only partly set up.
    if (!c) return;
    if (sayGoodbye && c->sock >= 0 && (c->status & ZidStatus_UpMask)) {
        uint8_t msg[ZidDisconnectSize];
        zidDisconnect2Msg(msg, "Client exit");
        sendMsg(c, msg);
    }
    if (c->sock >= 0) close(c->sock);
    if (c->dataSock >= 0) close(c->dataSock);
    dropSubscription(c);
    if (c->dict) zidDeleteDict(c->dict);
    zidFreeCmdReadBuf(&c->rb);
    // The inbox came from new and the client from calloc, hence delete for one and free for the
    // other. Messages still unread are lost.
    delete c->inbox;
    free(c);
}

int ZidClientPoll(tZidClient *c, int timeout_ms)
{
    if (c->sock < 0 || (c->status & ZidStatus_DownMask)) return ZidErr_ServerDown;
    double end = ZidGetTime_ms() + timeout_ms;
    for (;;) {
        // Reads before waiting, so a message that has already arrived is handled even with
        // timeout_ms 0.
        int r = zidReadCmdMsg(c->sock, &c->rb);
        if (r == ZidRead_Message) {
            int h = handle(c, c->rb.buffer, c->rb.filled);
            // A rejected client keeps its socket until ZidClientClose; the down status alone makes
            // later polls return ZidErr_ServerDown.
            if (h == ZidErr_Refused) return h;
            if (c->status & ZidStatus_DownMask) {
                close(c->sock);
                // Marks the socket as gone, so that ZidClientClose does not close the same
                // descriptor again.
                c->sock = ZidInvalidSocket;
            }
            return h;
        }
        if (r != ZidRead_Incomplete) {
            close(c->sock);
            c->sock = ZidInvalidSocket;
            c->status = ZidStatus_DownError;
            return ZidErr_ServerDown;
        }
        int left = int(end - ZidGetTime_ms());
        if (left <= 0) return 0;
        pollfd p = {c->sock, POLLIN, 0};
        // The result is not needed: after an event, a time-out or a signal the loop reads again
        // and then checks the clock.
        poll(&p, 1, left);
    }
}

int ZidClientWaitFor(tZidClient *c, int kind, int timeout_ms)
{
    double end = ZidGetTime_ms() + timeout_ms;
    for (;;) {
        int left = int(end - ZidGetTime_ms());
        // Unlike ZidClientPoll, a time-out of 0 returns here without reading anything.
        if (left <= 0) return 0;
        int r = ZidClientPoll(c, left);
        if (r < 0) return r;
        if (r == kind) return 1;
    }
}

// ---- subscription and data ----

int ZidClientSubscribe(tZidClient *c, const char *const *names, int n, int period_ms, int queueLen,
                       const double *frequency, int useAppTime)
{
    if (!c->dict || n < 0) return ZidErr_InvalidParam;
    // The old subscription is gone from here on, even if a later step fails.
    dropSubscription(c);
    c->reqs =
        static_cast<tZidSubsRequest *>(calloc(size_t(std::max(n, 1)), sizeof(tZidSubsRequest)));
    c->reqNames = static_cast<char **>(calloc(size_t(std::max(n, 1)), sizeof(char *)));
    if (!c->reqs || !c->reqNames) return ZidErr_NoMem;
    c->nReqs = n;
    for (int i = 0; i < n; i++) {
        c->reqNames[i] = strdup(names[i] ? names[i] : "");
        c->reqs[i].Name = c->reqNames[i];
    }
    int k = zidMakeSubs(&c->items, &c->values, c->dict, n, c->reqs, 0);
    if (k < 0) return k;
    c->nItems = k;
    c->dataSize = k > 0 ? zidCalcOffsets(c->dict, k, c->items) : 0;

    std::vector<uint8_t> msg(ZidMsgMaxSize);
    zidSubscribeHead2Msg(msg.data(), period_ms, queueLen);
    int len = zidSubs2Msg(msg.data(), nullptr, k, c->items, c->version);
    if (len < 0) return len;
    if (c->version < ZidSubsWideIdxVersion) { // the narrow form leaves 4 bytes before the tags
        memset(msg.data() + len, 0, 4);
        len += 4;
    }
    char *tags = reinterpret_cast<char *>(msg.data()) + len;
    int t = 0;
    if (frequency) t += zidTagAddDouble(tags + t, "FREQUENCY", *frequency);
    if (useAppTime) t += zidTagAddLong(tags + t, "USEAPPTIME", 1);
    if (t > 0) t += zidTagAddStop(tags + t);
    // The length word must cover the tags as well, since sendMsg sends as many bytes as the header
    // says: a body ending at 100 with 30 bytes of tags gives 130.
    zidPut32(msg.data() + 4, uint32_t(len + t));
    c->subsCounter++;
    c->confirmed = 0;
    c->status = ZidStatus_UpSubscribing;
    return sendMsg(c, msg.data());
}

int ZidClientFound(const tZidClient *c, int i)
{
    return i >= 0 && i < c->nReqs && c->reqs[i].Slot != nullptr;
}

double ZidClientValue(const tZidClient *c, int i)
{
    // A missing quantity reads as 0, just like a real zero; ZidClientFound tells them apart.
    if (!ZidClientFound(c, i)) return 0;
    const void *slot = c->reqs[i].Slot;
    switch (c->reqs[i].PublicCode) {
    case 0:
        return DictGetFPDouble(slot);
    case 1:
        return DictGetFPSingle(slot);
    case 10:
        // A double holds integers exactly only up to 2^53, so larger 64-bit values are rounded.
        return DictGetInt64(slot);
    case 11:
        return DictGetUInt64(slot);
    case 9:
    case 5:
    case 7:
        return DictGetUInt32(slot);
    default:
        return DictGetInt32(slot); // int, short, char: widened to 32 bits
    }
}

int ZidClientRecvData(tZidClient *c, int timeout_ms)
{
    std::vector<uint8_t> buf(ZidMsgMaxSize);
    double end = ZidGetTime_ms() + timeout_ms;
    for (;;) {
        int n = zidReadUdpMsg(c->dataSock, buf.data(), int(buf.size()));
        if (n < 0) return ZidErr_System;
        if (n > 0) {
            uint32_t seq;
            int restartId, subsId;
            // Size and subscription must both match before decoding, because the items describe
            // one exact layout. Only the low byte of the counter is compared: subscription 258
            // expects id 2.
            if (zidMsgCheck(buf.data(), n) == 0 && zidMsgKind(buf.data()) == ZidMsg_Data &&
                zidMsg2DataHead(&seq, &restartId, &subsId, buf.data(), n) == 0 &&
                n == c->dataSize && subsId == (c->subsCounter & 0xFF) && c->items) {
                int r = c->swap ? zidMsg2Data_swap(buf.data(), n, c->nItems, c->items)
                                : zidMsg2Data_noswap(buf.data(), n, c->nItems, c->items);
                if (r == 0) {
                    // Counts the gap: lastSeq 10 followed by 14 adds 3. The first message ever
                    // stored counts no loss, whatever its number.
                    if (c->nData > 0 && seq > c->lastSeq + 1) c->nLost += seq - c->lastSeq - 1;
                    // A late or repeated message is stored but does not move lastSeq back, so the
                    // next gap is still measured from the highest number.
                    if (c->nData == 0 || seq > c->lastSeq) c->lastSeq = seq;
                    c->nData++;
                    return 1;
                }
            }
            // Rejected datagrams are drained without looking at the clock; the time-out is checked
            // only once the socket is empty.
            c->nStale++;
            continue;
        }
        int left = int(end - ZidGetTime_ms());
        if (left <= 0) return 0;
        pollfd p = {c->dataSock, POLLIN, 0};
        poll(&p, 1, left);
    }
}

int ZidClientRepeat(tZidClient *c, int n, const uint32_t *seqs)
{
    std::vector<uint8_t> msg(ZidMsgMaxSize);
    int len = zidRepeat2Msg(msg.data(), int(msg.size()), n, seqs);
    return len < 0 ? len : sendMsg(c, msg.data());
}

// ---- application messages ----

int ZidClientSendAppMsg(tZidClient *c, int channel, const void *data, int len)
{
    if (len < 0 || len > ZidMsgMaxSize - ZidAppHdrSize) return ZidErr_InvalidParam;
    std::vector<uint8_t> msg(size_t(ZidAppHdrSize + len));
    // The serial is raised before sending, so the first message has serial 1 and a failed send
    // still uses up a number.
    zidAppMsgHead2Msg(msg.data(), ++c->appSerial, channel, len);
    if (len > 0) memcpy(msg.data() + ZidAppHdrSize, data, size_t(len));
    return sendMsg(c, msg.data());
}

int ZidClientSendBig(tZidClient *c, int channel, const void *data, int len)
{
    // The limit includes the header. Until a BigConfig arrives bigMax is 0, so big messages are
    // refused.
    if (len < 0 || uint32_t(ZidBigHdrSize + len) > c->bigMax) return ZidErr_InvalidParam;
    std::vector<uint8_t> msg(size_t(ZidBigHdrSize + len));
    zidBigHead2Msg(msg.data(), ++c->appSerial, channel, c->bigId, len);
    if (len > 0) memcpy(msg.data() + ZidBigHdrSize, data, size_t(len));
    return sendMsg(c, msg.data());
}

int ZidClientGetAppMsg(tZidClient *c, int *channel, void *buf, int size, int *len)
{
    if (c->inbox->q.empty()) return 0;
    auto m = std::move(c->inbox->q.front());
    // The message leaves the queue even when buf is too small: of a 100-byte payload, a 64-byte
    // buffer gets the first 64, *len says 100 and the rest is lost.
    c->inbox->q.pop_front();
    if (channel) *channel = m.channel;
    if (len) *len = int(m.data.size());
    if (buf && size > 0 && !m.data.empty())
        memcpy(buf, m.data.data(), std::min(m.data.size(), size_t(size)));
    // 0 is reserved for an empty inbox, so a message with serial 0 is reported as 1.
    return m.serial ? int(m.serial) : 1;
}

int ZidClientWaitAppMsg(tZidClient *c, int timeout_ms)
{
    double end = ZidGetTime_ms() + timeout_ms;
    // Messages already queued count at once, even after the connection has gone down.
    while (c->inbox->q.empty()) {
        int left = int(end - ZidGetTime_ms());
        if (left <= 0) return 0;
        if (ZidClientPoll(c, left) < 0) return c->inbox->q.empty() ? 0 : 1;
    }
    return 1;
}

int ZidClientSendRaw(tZidClient *c, const void *data, int len)
{
    int r = zidWriteInstantTcpData(c->sock, data, len);
    // Every failure becomes ZidErr_System, including the time-out that sendMsg reports separately.
    return r == 0 ? 0 : ZidErr_System;
}
