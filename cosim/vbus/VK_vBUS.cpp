// Virtual bus over TCP: listening and accepting peers, the per-peer reassembly of what they
// send and the bounded backlog of what their sockets do not take yet, the per-cycle input and
// output steps, appending and reading messages, connecting to another program. Set-up on the
// main thread; the steps in the CAN layer's cycle under each bus's mutex. Buffers are taken
// when a bus is first set up; nothing here allocates per cycle.
#include "cosim/vbus/VK_vBUS.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "core/rt/SysTime.h"
#include "core/rt/VKThread.h"
#include "cosim/vbus/vBUS_CAN.h"
#include "sys/QOR_U8.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

const char *const Module = "VK_vBUS";
const char *const Tags[4] = {"vCAN", "vFlR", "STAR", "STOP"};

struct tVBusSettings {
    int Done;            // the first initialisation ran
    int Verbose, PrintTx, PrintRx;
    unsigned AcceptEvery; // cycles between accepts in a test run (0: every cycle)
    int AcceptWaitUs;     // wait of an accept for pending connections
    struct sockaddr_storage Bind; // the address the buses listen on
    socklen_t BindLen;
};
tVBusSettings Cfg;
tVK_vBUS Bus[vBUS_nBus];

void be16(uint8_t *p, unsigned v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

unsigned payloadLen(const uint8_t *msg)
{
    return (static_cast<unsigned>(msg[6]) << 8) | msg[7];
}

int tagKind(const uint8_t *msg)
{
    for (int k = 0; k < 4; ++k)
        if (memcmp(msg, Tags[k], 4) == 0) return k;
    return -1;
}

double logTime(void)
{
    return VK_RT_active ? SysGetTime() : static_cast<double>(SimCore.CycleNo) * SimCore.DeltaT;
}

// The debug print of bytes: header, time, length and each byte.
void logMsg(const char *header, const uint8_t *bytes, int len, ...)
{
    char head[128];
    va_list ap;
    va_start(ap, len);
    vsnprintf(head, sizeof head, header, ap);
    va_end(ap);
    std::string s = head;
    char b[64];
    snprintf(b, sizeof b, " at Time = %f; Length=%d\nData:", logTime(), len);
    s += b;
    for (int i = 0; i < len; ++i) {
        snprintf(b, sizeof b, " %02x", bytes[i]);
        s += b;
    }
    Log("%s\n", s.c_str());
}

int setNonBlocking(int fd)
{
    const int fl = fcntl(fd, F_GETFL, 0);
    return fl < 0 ? -1 : fcntl(fd, F_SETFL, fl | O_NONBLOCK);
}

// A peer's socket: non-blocking, and each cycle's block leaves at once rather than waiting for
// the peer to acknowledge the one before. 0, or -1.
int setPeerSocket(int fd)
{
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return setNonBlocking(fd);
}

// The grace time of a closed peer's socket: what it sends after the close is read and
// dropped for this long, so that the close is an orderly one, but never by waiting in a step.
const double CloseGrace = 0.1; // [s]

// Reads and drops what a shut socket holds without waiting: true when the peer's end is closed
// (or the socket failed), false while it is open with nothing more to read now.
bool drainShut(int fd)
{
    char junk[256];
    for (;;) {
        const ssize_t r = recv(fd, junk, sizeof junk, MSG_DONTWAIT);
        if (r > 0) continue;
        if (r < 0 && errno == EINTR) continue;
        return !(r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    }
}

// Ends a peer's socket without waiting: its sending direction shut, closed at once when the
// peer's end is already closed, else kept among the closing sockets of the bus.
void shutPeerSocket(tVK_vBUS &b, int *fd)
{
    if (*fd < 0) return;
    shutdown(*fd, SHUT_WR);
    if (drainShut(*fd) || b.nClosing >= vBUS_nPeers) {
        close(*fd);
    } else {
        b.Closing[b.nClosing] = *fd;
        b.ClosingUntil[b.nClosing] = SysGetTime() + CloseGrace;
        ++b.nClosing;
    }
    *fd = -1;
}

// The closing sockets of a bus: each one whose peer has closed its end, or whose grace time is
// over, is closed; nothing waits. With finish, the step waits up to the grace time for the
// peers' ends (the bus is being deleted, not in the cycle) and then closes them all.
void serviceClosing(tVK_vBUS &b, bool finish)
{
    const double end = SysGetTime() + CloseGrace;
    for (;;) {
        const double now = SysGetTime();
        for (int i = 0; i < b.nClosing;) {
            if (drainShut(b.Closing[i]) || now >= (finish ? end : b.ClosingUntil[i])) {
                close(b.Closing[i]);
                --b.nClosing;
                b.Closing[i] = b.Closing[b.nClosing];
                b.ClosingUntil[i] = b.ClosingUntil[b.nClosing];
            } else {
                ++i;
            }
        }
        if (!finish || b.nClosing == 0) return;
        pollfd fds[vBUS_nPeers];
        for (int i = 0; i < b.nClosing; ++i) fds[i] = pollfd{b.Closing[i], POLLIN, 0};
        poll(fds, static_cast<nfds_t>(b.nClosing), static_cast<int>((end - now) * 1000) + 1);
    }
}

void closePeer(tVK_vBUS &b, int slot, bool log)
{
    tVBusPeer &p = b.Peers[slot];
    if (log && p.Sock >= 0 && p.State != 0) Log("%s: Close connection to Node #%d\n", Module, slot);
    shutPeerSocket(b, &p.Sock);
    p.State = 0;
    p.AsmLen = 0;
    p.BacklogLen = 0;
}

// The peer's address without its port: a peer that connects anew is the same peer.
const char *hostOf(const struct sockaddr_storage *addr, char *buf, size_t size)
{
    buf[0] = '\0';
    if (addr->ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(addr)->sin_addr, buf, size);
    else if (addr->ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 *>(addr)->sin6_addr, buf, size);
    return buf;
}

// What a peer did wrong, of a kind (a constant text): warned the first time for its address
// and kind, then only counted; never against the log's warning limit, so that nobody who can
// reach the port ends the run.
void peerFault(tVK_vBUS &b, int slot, const char *kind, const char *what)
{
    char host[INET6_ADDRSTRLEN];
    const tVBusPeer &p = b.Peers[slot];
    LogPeerFaultF(&b.Faults, EC_General, hostOf(&p.Addr, host, sizeof host), kind,
                  "%s: Node #%d (%s) %s\n", Module, slot,
                  vBUS_Addr2Str(&p.Addr), what);
}

// Drops a peer whose stream cannot be followed or who takes no more data.
void dropPeer(tVK_vBUS &b, int slot, const char *kind, const char *why)
{
    char what[160];
    snprintf(what, sizeof what, "%s: connection closed", why);
    peerFault(b, slot, kind, what);
    closePeer(b, slot, false);
}

// Sends what the socket takes without waiting; the number of bytes sent, -1 when the
// connection is gone.
int sendSome(int fd, const uint8_t *d, int n)
{
    int done = 0;
    while (done < n) {
        const ssize_t r = send(fd, d + done, n - done, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (r > 0) {
            done += static_cast<int>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        return -1;
    }
    return done;
}

// Hands the peer its owed bytes first; false when it was dropped.
bool flushBacklog(tVK_vBUS &b, int slot)
{
    tVBusPeer &p = b.Peers[slot];
    if (p.BacklogLen == 0 || p.Sock < 0) return true;
    const int r = sendSome(p.Sock, p.Backlog, p.BacklogLen);
    if (r < 0) {
        closePeer(b, slot, true);
        return false;
    }
    memmove(p.Backlog, p.Backlog + r, p.BacklogLen - r);
    p.BacklogLen -= r;
    return true;
}

void peerQueue(tVK_vBUS &b, int slot, const uint8_t *d, int n);

// Sends bytes to one peer behind what it is owed, in one send where the socket takes it all;
// what it does not take waits for the next step (a message is never cut).
void peerSend(tVK_vBUS &b, int slot, const uint8_t *d, int n)
{
    tVBusPeer &p = b.Peers[slot];
    if (p.Sock < 0) return;
    if (p.BacklogLen > 0) {
        peerQueue(b, slot, d, n);
        flushBacklog(b, slot);
        return;
    }
    const int sent = sendSome(p.Sock, d, n);
    if (sent < 0)
        closePeer(b, slot, true);
    else if (sent < n)
        peerQueue(b, slot, d + sent, n - sent);
}

// Queues bytes for a peer behind what it is owed, to go out with the next flush; a peer whose
// backlog would overflow is dropped.
void peerQueue(tVK_vBUS &b, int slot, const uint8_t *d, int n)
{
    tVBusPeer &p = b.Peers[slot];
    if (p.BacklogLen + n > vBUS_nBacklog * vBUS_MaxMsg) {
        dropPeer(b, slot, "takes no more data", "takes no more data");
        return;
    }
    memcpy(p.Backlog + p.BacklogLen, d, n);
    p.BacklogLen += n;
}

void sendToStarted(tVK_vBUS &b, const uint8_t *d, int n)
{
    if (b.State == 0) return;
    for (int s = 0; s < vBUS_nPeers; ++s)
        if (b.Peers[s].State == 2 && b.Peers[s].Sock >= 0) peerSend(b, s, d, n);
}

// What one peer sent, for the other started peers that connected here: queued, so that each
// receives what all others sent in the cycle and the cycle's block in one send.
void relay(tVK_vBUS &b, int from, const uint8_t *d, int n)
{
    for (int s = 0; s < vBUS_nPeers; ++s) {
        const tVBusPeer &p = b.Peers[s];
        if (s != from && p.State == 2 && p.Sock >= 0 && p.Accepted) peerQueue(b, s, d, n);
    }
}

// A control message to one peer (a message of 8 bytes, no payload).
void sendControl(tVK_vBUS &b, int slot, int kind)
{
    uint8_t m[vBUS_HdrSize];
    memcpy(m, Tags[kind], 4);
    be16(m + 4, 1);
    be16(m + 6, 0);
    if (b.Peers[slot].Sock >= 0) peerSend(b, slot, m, sizeof m);
}

void tellPeers(tVK_vBUS &b, int kind)
{
    for (int s = 0; s < vBUS_nPeers; ++s)
        if (b.Peers[s].State != 0) sendControl(b, s, kind);
}

// Takes the buffers of a bus when it is first used.
bool busAlloc(tVK_vBUS &b)
{
    if (b.Rx == nullptr) b.Rx = static_cast<uint8_t *>(malloc(vBUS_RxSize));
    for (tVBusPeer &p : b.Peers) {
        if (p.Asm == nullptr) p.Asm = static_cast<uint8_t *>(malloc(vBUS_MaxMsg));
        if (p.Backlog == nullptr)
            p.Backlog = static_cast<uint8_t *>(malloc(vBUS_nBacklog * vBUS_MaxMsg));
        if (p.Asm == nullptr || p.Backlog == nullptr) return false;
    }
    return b.Rx != nullptr;
}

void busFree(tVK_vBUS &b)
{
    free(b.Rx);
    b.Rx = nullptr;
    for (tVBusPeer &p : b.Peers) {
        free(p.Asm);
        free(p.Backlog);
        p.Asm = p.Backlog = nullptr;
    }
}

void listenOn(int busNo)
{
    tVK_vBUS &b = Bus[busNo];
    if (b.State == 0 || b.Listen >= 0) return;
    int fd = socket(Cfg.Bind.ss_family, SOCK_STREAM, 0);
    const int one = 1;
    sockaddr_storage a = Cfg.Bind;
    if (a.ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6 &>(a).sin6_port = htons(static_cast<uint16_t>(b.Port));
    else
        reinterpret_cast<sockaddr_in &>(a).sin_port = htons(static_cast<uint16_t>(b.Port));
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        setNonBlocking(fd) != 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), Cfg.BindLen) != 0 ||
        listen(fd, vBUS_nPeers) != 0) {
        if (!b.ListenWarned)
            LogWarnF(EC_General, "%s: Bus %d cannot listen on %s: %s\n", Module, busNo,
                     vBUS_Addr2Str(&a), strerror(errno));
        b.ListenWarned = 1;
        if (fd >= 0) close(fd);
        return;
    }
    b.Listen = fd;
    b.ListenWarned = 0;
}

// Accepts pending connections on the bus, waiting up to waitUs for one.
void acceptPeers(int busNo, int waitUs)
{
    tVK_vBUS &b = Bus[busNo];
    listenOn(busNo);
    if (b.Listen < 0) return;
    pollfd p{b.Listen, POLLIN, 0};
    const timespec wait{waitUs / 1000000, (waitUs % 1000000) * 1000L};
    if (ppoll(&p, 1, &wait, nullptr) <= 0) return;
    for (;;) {
        int slot = 0;
        while (slot < vBUS_nPeers && b.Peers[slot].State != 0) ++slot;
        if (slot == vBUS_nPeers) return; // the connection waits for a free slot
        tVBusPeer &peer = b.Peers[slot];
        socklen_t len = sizeof peer.Addr;
        const int fd = accept(b.Listen, reinterpret_cast<sockaddr *>(&peer.Addr), &len);
        if (fd < 0) return;
        if (setPeerSocket(fd) != 0) {
            close(fd);
            continue;
        }
        peer.Sock = fd;
        peer.State = 1;
        peer.Accepted = 1;
        peer.AsmLen = peer.BacklogLen = 0;
        Log("%s: Connected to Node #%u (%s)\n", Module, static_cast<unsigned>(slot),
            vBUS_Addr2Str(&peer.Addr));
        // Strangers that connect again and again must not end the run through this warning.
        if (slot == vBUS_nPeers - 1) {
            char host[INET6_ADDRSTRLEN];
            LogPeerFaultF(&b.Faults, EC_General, hostOf(&peer.Addr, host, sizeof host),
                          "fills the last free slot", "%s: Maximum number of connected nodes reached!\n",
                          Module);
        }
        if (b.State == 2) sendControl(b, slot, vBUS_STAR);
    }
}

// One whole message of a peer: control messages set its state, the others go to the cycle's
// receive buffer and on to the other started peers that connected here. false: dropped.
bool takeMessage(tVK_vBUS &b, int slot, const uint8_t *m, int len)
{
    tVBusPeer &p = b.Peers[slot];
    const int kind = tagKind(m);
    if (kind == vBUS_STAR || kind == vBUS_STOP) {
        p.State = kind == vBUS_STAR ? 2 : 1;
        return true;
    }
    if (b.RxLen + len <= vBUS_RxSize) {
        memcpy(b.Rx + b.RxLen, m, len);
        b.RxLen += len;
    }
    if (p.Accepted) relay(b, slot, m, len);
    return true;
}

// Feeds received bytes through the peer's reassembly; false when the peer was dropped.
bool feed(tVK_vBUS &b, int slot, const uint8_t *d, int n)
{
    tVBusPeer &p = b.Peers[slot];
    while (n > 0) {
        if (p.AsmLen < vBUS_HdrSize) {
            const int k = n < vBUS_HdrSize - p.AsmLen ? n : vBUS_HdrSize - p.AsmLen;
            memcpy(p.Asm + p.AsmLen, d, k);
            p.AsmLen += k;
            d += k;
            n -= k;
            if (p.AsmLen < vBUS_HdrSize) return true;
            const int kind = tagKind(p.Asm);
            const unsigned pl = payloadLen(p.Asm);
            char why[96];
            if (kind < 0) {
                dropPeer(b, slot, "message of unknown kind", "sent a message of unknown kind");
                return false;
            }
            const bool control = kind == vBUS_STAR || kind == vBUS_STOP;
            const char *fault = control && pl != 0  ? "control message with payload"
                                : !control && pl == 0 ? "message without payload"
                                : !control && pl > vBUS_MaxPayload ? "message longer than a block"
                                                                   : nullptr;
            if (fault != nullptr) {
                snprintf(why, sizeof why, "sent a %s message with payload length %u", Tags[kind], pl);
                dropPeer(b, slot, fault, why);
                return false;
            }
        }
        const int need = vBUS_HdrSize + static_cast<int>(payloadLen(p.Asm)) - p.AsmLen;
        const int k = n < need ? n : need;
        memcpy(p.Asm + p.AsmLen, d, k);
        p.AsmLen += k;
        d += k;
        n -= k;
        if (k == need) {
            const int len = p.AsmLen;
            p.AsmLen = 0;
            if (!takeMessage(b, slot, p.Asm, len)) return false;
        }
    }
    return true;
}

// Reads what a peer's socket holds, without waiting.
void readPeer(tVK_vBUS &b, int slot)
{
    tVBusPeer &p = b.Peers[slot];
    uint8_t chunk[4096];
    // Whole chunks only while the receive buffer can take them with a message in reassembly.
    while (p.Sock >= 0 && b.RxLen + static_cast<int>(sizeof chunk) + vBUS_MaxMsg <= vBUS_RxSize) {
        const ssize_t r = recv(p.Sock, chunk, sizeof chunk, MSG_DONTWAIT);
        if (r == 0 || (r < 0 && (errno == ECONNRESET || errno == EPIPE))) {
            closePeer(b, slot, true);
            return;
        }
        if (r < 0) return; // nothing waiting (or an error that leaves the slot as it is)
        if (Cfg.PrintRx) logMsg("\nRx %s", chunk, static_cast<int>(r), vBUS_Addr2Str(&p.Addr));
        if (!feed(b, slot, chunk, static_cast<int>(r))) return;
        if (r < static_cast<ssize_t>(sizeof chunk)) return; // all it held; more comes next cycle
    }
}

// The control messages at the head of a peer's stream that are already there (STAR, STOP),
// taken without waiting and without reading past them: what follows is the input step's.
void takeControlHead(tVK_vBUS &b, int slot)
{
    tVBusPeer &p = b.Peers[slot];
    uint8_t m[vBUS_HdrSize];
    // A bounded number: a stream of nothing but control messages waits for the input step.
    for (int k = 0; k < 2 * vBUS_nBacklog && p.Sock >= 0 && p.AsmLen == 0; ++k) {
        if (recv(p.Sock, m, sizeof m, MSG_PEEK | MSG_DONTWAIT) != static_cast<ssize_t>(sizeof m)) return;
        const int kind = tagKind(m);
        if ((kind != vBUS_STAR && kind != vBUS_STOP) || payloadLen(m) != 0) return;
        if (recv(p.Sock, m, sizeof m, MSG_DONTWAIT) != static_cast<ssize_t>(sizeof m)) return;
        if (Cfg.PrintRx) logMsg("\nRx %s", m, static_cast<int>(sizeof m), vBUS_Addr2Str(&p.Addr));
        p.State = kind == vBUS_STAR ? 2 : 1;
    }
}

// Before the first block of a started bus goes out: the connections already waiting are
// accepted and what the peers that have not started yet said first (their STAR) is taken,
// without waiting. A peer that connected before the bus's first cycle thus gets that cycle's
// frames, however long the cycle's work (the start of a test run) kept it waiting after the
// input step; later peers are accepted as the input step paces it.
void takeWaitingPeers(int busNo)
{
    tVK_vBUS &b = Bus[busNo];
    b.FirstBlock = 0;
    acceptPeers(busNo, 0);
    for (int s = 0; s < vBUS_nPeers; ++s)
        if (b.Peers[s].State == 1) takeControlHead(b, s);
}

void resetCycle(tVK_vBUS &b, unsigned cycle)
{
    const unsigned s = cycle % 1000;
    b.SumBitsNom[b.HistoryNodes[s]] -= b.HistoryBitsNom[s];
    b.SumBitsData[b.HistoryNodes[s]] -= b.HistoryBitsData[s];
    b.HistoryBitsNom[s] = b.HistoryBitsData[s] = 0;
    b.HistoryNodes[s] = 0;
    b.RxCnt = b.TxCnt = 0;
    for (tVBusNode &n : b.Nodes) n.RdPos = 0;
    b.BitsNom = b.BitsData = 0;
}

bool parseBind(const char *text)
{
    addrinfo hints{}, *res = nullptr;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
    if (getaddrinfo(text, nullptr, &hints, &res) != 0 || res == nullptr) return false;
    memcpy(&Cfg.Bind, res->ai_addr, res->ai_addrlen);
    Cfg.BindLen = static_cast<socklen_t>(res->ai_addrlen);
    freeaddrinfo(res);
    return true;
}

void reportFaults(int busNo)
{
    char module[32];
    snprintf(module, sizeof module, "%s bus %d", Module, busNo);
    LogPeerFaults_Report(&Bus[busNo].Faults, module);
}

} // namespace

// ---- module ----

int VK_vBUS_InitFirst(void)
{
    if (Cfg.Done) return 0;
    Cfg = tVBusSettings{};
    if (const char *v = QOR_U8_getenv("VK_vBUS"); v != nullptr) {
        Cfg.Verbose = strchr(v, 'l') != nullptr;
        Cfg.PrintTx = Cfg.Verbose && strchr(v, 'T') != nullptr;
        Cfg.PrintRx = Cfg.Verbose && strchr(v, 'R') != nullptr;
    }
    int ok = 1;
    Cfg.AcceptEvery = static_cast<unsigned>(vbus_EnvInt(Module, "VK_vBUS_TCP_CYCLE_NO", 500, 0, &ok));
    Cfg.AcceptWaitUs = vbus_EnvInt(Module, "VK_vBUS_TCP_TIMEOUT_US", 100, 0, &ok);
    int rc = ok ? 0 : -1;
    const char *bind = QOR_U8_getenv("VK_vBUS_BIND");
    if (bind != nullptr && bind[0] != '\0' && !parseBind(bind)) {
        LogErrF(EC_Init, "%s: VK_vBUS_BIND = '%s' is no IP address", Module, bind);
        rc = -1;
    }
    if (Cfg.BindLen == 0) parseBind("127.0.0.1"); // loopback: only this machine connects
    for (tVK_vBUS &b : Bus) {
        busFree(b);
        b = tVK_vBUS{};
        b.Listen = -1;
        for (tVBusPeer &p : b.Peers) p.Sock = -1;
    }
    Cfg.Done = 1;
    return rc;
}

int VK_vBUS_Init(void)
{
    return vCAN_Init();
}

int VK_vBUS_In(unsigned cycle)
{
    for (int i = 0; i < vBUS_nBus; ++i) {
        tVK_vBUS &b = Bus[i];
        if (b.Mutex == nullptr) continue;
        VKTh_MutexLock(&b.Mutex);
        vBUS_In(i, cycle);
        VKTh_MutexUnlock(&b.Mutex);
    }
    return 0;
}

int VK_vBUS_Out(unsigned cycle)
{
    for (int i = 0; i < vBUS_nBus; ++i) {
        tVK_vBUS &b = Bus[i];
        if (b.Mutex == nullptr) continue;
        VKTh_MutexLock(&b.Mutex);
        vBUS_Out(i, cycle);
        VKTh_MutexUnlock(&b.Mutex);
    }
    return 0;
}

int VK_vBUS_Cleanup(void)
{
    for (int i = 0; i < vBUS_nBus; ++i) {
        vBUS_Delete(i);
        busFree(Bus[i]);
    }
    Cfg.Done = 0;
    vCAN_Cleanup();
    return 0;
}

void VK_vBUS_TestRun_End(void)
{
    for (int i = 0; i < vBUS_nBus; ++i) reportFaults(i);
}

int VK_vBUS_Open(int busNo, const char *host)
{
    return vbus_Open(busNo, host, 0);
}

int vbus_Open(int busNo, const char *host, int port)
{
    if (checkBusId(busNo) || host == nullptr || host[0] == '\0') return -1;
    if (vCAN_Init() < 0) return -1; // the buses' ports and locks
    tVK_vBUS &b = Bus[busNo];
    if (port <= 0) port = b.Port;
    addrinfo hints{}, *res = nullptr;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    char service[16];
    snprintf(service, sizeof service, "%d", port);
    if (getaddrinfo(host, service, &hints, &res) != 0 || res == nullptr) {
        LogErrF(EC_General, "%s: Unknown server name %s\n", Module, host);
        return -1;
    }
    const int fd = socket(res->ai_family, SOCK_STREAM, 0);
    if (fd < 0) {
        LogErrF(EC_General, "%s: ERROR opening socket: %s (%s:%d)\n", Module, strerror(errno), host,
                port);
        freeaddrinfo(res);
        return -1;
    }
    const int one = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
        LogWarnF(EC_General, "%s: ERROR setting socket options: %s\n", Module, strerror(errno));
    sockaddr_storage addr{};
    memcpy(&addr, res->ai_addr, res->ai_addrlen);
    bool ok = setPeerSocket(fd) == 0;
    if (ok && connect(fd, res->ai_addr, res->ai_addrlen) != 0) {
        ok = errno == EINPROGRESS;
        pollfd p{fd, POLLOUT, 0};
        int err = 0;
        socklen_t el = sizeof err;
        ok = ok && poll(&p, 1, 1) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &el) == 0 &&
             err == 0;
    }
    freeaddrinfo(res);
    int slot = 0;
    while (slot < vBUS_nPeers && b.Peers[slot].State != 0) ++slot;
    if (!ok || slot == vBUS_nPeers || !busAlloc(b) ||
        (b.Mutex == nullptr && VKTh_MutexInit(&b.Mutex) != 0)) {
        close(fd);
        return -1;
    }
    tVBusPeer &peer = b.Peers[slot];
    peer.Addr = addr;
    peer.Sock = fd;
    peer.State = 1;
    peer.Accepted = 0;
    peer.AsmLen = peer.BacklogLen = 0;
    if (b.State == 0) b.State = 1;
    if (b.State == 2) sendControl(b, slot, vBUS_STAR);
    return slot;
}

int VK_vBUS_Start(int bus, int node)
{
    if (checkBusIdNode(bus, node)) return -1;
    return vCAN_Start(bus, node) < 0 ? -1 : 1;
}

int VK_vBUS_Stop(int bus, int node)
{
    if (checkBusIdNode(bus, node)) return -1;
    return vCAN_Stop(bus, node) < 0 ? -1 : 1;
}

int VK_vBUS_Close(int bus, int slot)
{
    if (checkBusId(bus) || slot < 0 || slot >= vBUS_nPeers) return -1;
    // Only this connection ends; the bus goes on with its other peers and nodes.
    closePeer(Bus[bus], slot, false);
    return 0;
}

// ---- one bus ----

tVK_vBUS *vBUS_getVK_vBUS(int bus)
{
    return checkBusId(bus) ? nullptr : &Bus[bus];
}

int vBUS_Init(int busNo)
{
    if (checkBusId(busNo)) return -1;
    tVK_vBUS &b = Bus[busNo];
    if (b.State != 0) return 0;
    if (!busAlloc(b) || (b.Mutex == nullptr && VKTh_MutexInit(&b.Mutex) != 0)) return -1;
    b.State = 1;
    acceptPeers(busNo, 1000);
    return 0;
}

int vBUS_Start(int busNo)
{
    if (checkBusId(busNo) || Bus[busNo].State == 0) return -1;
    tVK_vBUS &b = Bus[busNo];
    if (b.State != 2) {
        b.State = 2;
        b.FirstBlock = 1;
        tellPeers(b, vBUS_STAR); // so that another program sends to this one
    }
    return 0;
}

int vBUS_Stop(int busNo)
{
    if (checkBusId(busNo) || Bus[busNo].State < 2) return -1;
    tVK_vBUS &b = Bus[busNo];
    tellPeers(b, vBUS_STOP);
    b.State = 1;
    return 0;
}

int vBUS_Delete(int busNo)
{
    if (checkBusId(busNo)) return -1;
    tVK_vBUS &b = Bus[busNo];
    // A started bus that goes stops receiving: its peers hear it before the connection ends.
    if (b.State == 2) tellPeers(b, vBUS_STOP);
    reportFaults(busNo);
    b.State = 0;
    b.FirstBlock = 0;
    b.nStartedNodes = 0;
    vCAN_ParkQuants(busNo);
    b.TxLen = b.TxSentLen = 0;
    for (int s = 0; s < vBUS_nPeers; ++s) closePeer(b, s, true);
    serviceClosing(b, true);
    if (b.Listen >= 0) close(b.Listen);
    b.Listen = -1;
    if (b.Mutex != nullptr) VKTh_MutexDestroy(&b.Mutex);
    return 0;
}

int vBUS_Send(int busNo, const void *data, int length)
{
    return vbus_Append(busNo, data, length, nullptr);
}

int vbus_EnvInt(const char *module, const char *name, int def, int lowest, int *ok)
{
    const char *v = QOR_U8_getenv(name);
    if (v == nullptr || v[0] == '\0') return def;
    long x = 0;
    const int r = iTextWhole(v, INT_MIN, INT_MAX, &x);
    if (r != 1) {
        if (r == -2)
            LogErrF(EC_Init, "%s: %s = '%s' is out of range (%d .. %d)", module, name, v, INT_MIN, INT_MAX);
        else
            LogErrF(EC_Init, "%s: %s = '%s' is no whole number", module, name, v);
        *ok = 0;
        return def;
    }
    return x >= lowest ? static_cast<int>(x) : def;
}

int vbus_Append(int busNo, const void *data, int length, unsigned *counter)
{
    if (checkBusId(busNo) || length < vBUS_HdrSize || length > vBUS_MaxMsg || data == nullptr)
        return -1;
    tVK_vBUS &b = Bus[busNo];
    if (b.State < 2 || b.Mutex == nullptr) return -1;
    VKTh_MutexLock(&b.Mutex);
    int rc = -1;
    if (Cfg.PrintTx) logMsg("\nTx", static_cast<const uint8_t *>(data), length);
    if (b.TxLen + length <= vBUS_MaxMsg) {
        memcpy(b.Tx + b.TxLen, data, length);
        b.TxLen += length;
        rc = b.TxLen;
        if (counter != nullptr) ++*counter;
    }
    VKTh_MutexUnlock(&b.Mutex);
    return rc;
}

int vBUS_Recv(int busNo, int node, void *buffer, int kind)
{
    if (checkBusIdNode(busNo, node) || kind < 0 || kind > 3) return -1;
    tVK_vBUS &b = Bus[busNo];
    tVBusNode &n = b.Nodes[node];
    if (b.RxLen < vBUS_HdrSize) {
        n.RdPos = b.RxLen;
        return -1;
    }
    if (n.RdPos >= b.RxLen) return 0;
    const uint8_t *m = b.Rx + n.RdPos;
    if (b.RxLen - n.RdPos < vBUS_HdrSize) return -1;
    const int pl = static_cast<int>(payloadLen(m));
    if (pl == 0 || n.RdPos + vBUS_HdrSize + pl > b.RxLen) return -1;
    if (Cfg.PrintRx) logMsg("\nRx", m, vBUS_HdrSize + pl);
    if (memcmp(m, Tags[kind], 4) != 0) return 0;
    memcpy(buffer, m + vBUS_HdrSize, pl);
    n.RdPos += vBUS_HdrSize + pl;
    return pl;
}

int vBUS_In(int busNo, unsigned cycle)
{
    if (checkBusId(busNo) || Bus[busNo].State < 2) return -1;
    tVK_vBUS &b = Bus[busNo];
    serviceClosing(b, false);
    for (int s = 0; s < vBUS_nPeers; ++s)
        if (b.Peers[s].State != 0) flushBacklog(b, s);
    if (b.TxLen > b.TxSentLen) {
        if (b.FirstBlock) takeWaitingPeers(busNo);
        sendToStarted(b, b.Tx + b.TxSentLen, b.TxLen - b.TxSentLen);
        b.TxSentLen = b.TxLen;
    }
    b.InCycle = cycle;
    resetCycle(b, cycle);
    const int st = SimCore.State;
    if (st < SCState_Start || st > SCState_ShutDown || Cfg.AcceptEvery == 0 ||
        cycle % Cfg.AcceptEvery == 0)
        acceptPeers(busNo, Cfg.AcceptWaitUs);
    // What the local nodes wrote since the last input step is theirs to read once, and every
    // byte of it has gone to the peers: the block starts empty again, whether or not the cycle
    // number moved (the start of a test run steps the interfaces within one cycle).
    memcpy(b.Rx, b.Tx, b.TxLen);
    b.RxLen = b.TxLen;
    b.TxLen = b.TxSentLen = 0;
    for (int s = 0; s < vBUS_nPeers; ++s)
        if (b.Peers[s].State != 0) readPeer(b, s);
    return 0; // what was relayed goes out with the block of the output step
}

int vBUS_Out(int busNo, unsigned cycle)
{
    if (checkBusId(busNo) || Bus[busNo].State < 2) return -1;
    tVK_vBUS &b = Bus[busNo];
    vCAN_Busload_Calc(busNo, cycle);
    // Only what no send-out carried yet: a second output step before the next input step
    // sends nothing twice.
    const int fresh = b.TxLen - b.TxSentLen;
    if (fresh < vBUS_HdrSize) {
        for (int s = 0; s < vBUS_nPeers; ++s)
            if (b.Peers[s].BacklogLen > 0) flushBacklog(b, s); // what was relayed
        return -1;
    }
    if (b.FirstBlock) takeWaitingPeers(busNo);
    sendToStarted(b, b.Tx + b.TxSentLen, fresh);
    b.TxSentLen = b.TxLen;
    return fresh;
}

int vBUS_Reset(int busNo, unsigned cycle)
{
    if (checkBusId(busNo) || Bus[busNo].State < 2) return -1;
    resetCycle(Bus[busNo], cycle);
    return 0;
}

int checkBusId(int bus)
{
    return bus < 0 || bus >= vBUS_nBus;
}

int checkFC(int n)
{
    return n < 0 || n > 3;
}

int checkBusIdNode(int bus, int node)
{
    return checkBusId(bus) || node < 0 || node >= vBUS_nNodes;
}

const char *vBUS_Addr2Str(const struct sockaddr_storage *addr)
{
    static char buf[80];
    char host[INET6_ADDRSTRLEN];
    hostOf(addr, host, sizeof host);
    if (addr->ss_family == AF_INET) {
        snprintf(buf, sizeof buf, "%s:%d", host,
                 ntohs(reinterpret_cast<const sockaddr_in *>(addr)->sin_port));
    } else if (addr->ss_family == AF_INET6) {
        snprintf(buf, sizeof buf, "%s:%d", host,
                 ntohs(reinterpret_cast<const sockaddr_in6 *>(addr)->sin6_port));
    } else {
        const auto *p = reinterpret_cast<const uint8_t *>(addr);
        for (int i = 0; i < 16; ++i) snprintf(buf + 2 * i, 3, "%02x", p[i]);
    }
    return buf;
}
