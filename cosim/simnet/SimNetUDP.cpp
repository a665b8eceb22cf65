// Distributed simulation: UDP sockets bound to the configured address, taking datagrams only
// from the configured applications. Main thread; nothing here allocates after _New.

#include "cosim/simnet/SimNetUDP.h"

#include "core/rt/Log.h"
#include "core/rt/Log_Peer.h"
#include "cosim/simnet/SimNetMsg.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <ctime>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct tPeer {
    uint32_t addr; // network order
    uint16_t port; // network order
    int app;       // its application number, -1 not told
};

int toAddr(const char *ip, int port, tPeer *p)
{
    in_addr a{};
    if (!ip || inet_pton(AF_INET, ip, &a) != 1 || port <= 0 || port > 65535)
        return -1;
    p->addr = a.s_addr;
    p->port = htons(static_cast<uint16_t>(port));
    return 0;
}

} // namespace

struct tSimNetUDP {
    char appStr[32];
    int fd;
    int block;
    int64_t blockUs; // the blocking receive's time-out [us]
    tSimNetUDPRecvFunc fn;
    void *arg;
    int nPeer, nDest;
    tPeer peer[SIMNET_UDP_MAXDEST];
    tPeer dest[SIMNET_UDP_MAXDEST];
    tSimNetUDPStats stats;
    tLogPeerFaults ownFaults; // the senders' faults when the owner gave no record of its own
    tLogPeerFaults *faults;
    int fromApp; // the peer of the datagram in the callback
    uint8_t buf[SIMNET_UDP_SOCKBUF];
};

tSimNetUDP *SimNetUDP_New(const char *appStr, const char *ip, int port, tSimNetUDPRecvFunc fn, void *arg)
{
    tPeer self{};
    if (toAddr(ip, port, &self) != 0) {
        LogErrF(EC_Init, "%s: Invalid UDP address '%s:%d'!", appStr, ip ? ip : "", port);
        return nullptr;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        LogErrF(EC_Init, "%s: Cannot open UDP socket (%s)!", appStr, strerror(errno));
        return nullptr;
    }
    // Room for the datagrams of every application of a synchronisation (best effort: the system
    // caps it).
    const int rcvBuf = 1 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvBuf, sizeof rcvBuf);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = self.addr;
    a.sin_port = self.port;
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        LogErrF(EC_Init, "%s: Cannot bind UDP socket to '%s:%d' (%s)!", appStr, ip, port, strerror(errno));
        close(fd);
        return nullptr;
    }
    auto *u = new tSimNetUDP{};
    snprintf(u->appStr, sizeof u->appStr, "%s", appStr ? appStr : "SimNet");
    u->fd = fd;
    u->fn = fn;
    u->arg = arg;
    u->faults = &u->ownFaults;
    u->fromApp = -1;
    return u;
}

void SimNetUDP_Delete(tSimNetUDP *u)
{
    if (!u)
        return;
    close(u->fd);
    delete u;
}

int SimNetUDP_AllowPeer(tSimNetUDP *u, const char *ip, int port, int app)
{
    tPeer p{};
    if (!u || u->nPeer >= SIMNET_UDP_MAXDEST || toAddr(ip, port, &p) != 0)
        return -1;
    p.app = app;
    u->peer[u->nPeer++] = p;
    return 0;
}

int SimNetUDP_FromApp(const tSimNetUDP *u)
{
    return u ? u->fromApp : -1;
}

void SimNetUDP_SetPeerFaults(tSimNetUDP *u, tLogPeerFaults *f)
{
    if (u)
        u->faults = f != nullptr ? f : &u->ownFaults;
}

int SimNetUDP_AddDest(tSimNetUDP *u, const char *ip, int port)
{
    tPeer p{};
    if (!u || u->nDest >= SIMNET_UDP_MAXDEST || toAddr(ip, port, &p) != 0)
        return -1;
    u->dest[u->nDest] = p;
    return u->nDest++;
}

int SimNetUDP_nDest(const tSimNetUDP *u)
{
    return u ? u->nDest : 0;
}

int SimNetUDP_Send(tSimNetUDP *u, int dest, const void *data, int len)
{
    if (!u || dest < 0 || dest >= u->nDest || len < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = u->dest[dest].addr;
    a.sin_port = u->dest[dest].port;
    for (;;) {
        const ssize_t n = sendto(u->fd, data, static_cast<size_t>(len), MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&a), sizeof a);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno != EINTR)
            return -1;
    }
}

int SimNetUDP_Recv(tSimNetUDP *u)
{
    return u ? SimNetUDP_RecvTo(u, u->fn, u->arg, -1) : 0;
}

int SimNetUDP_RecvTo(tSimNetUDP *u, tSimNetUDPRecvFunc fn, void *arg, int64_t waitUs)
{
    if (!u)
        return 0;
    // Every receive is non-blocking: a datagram already there costs no more than it would on a
    // blocking socket, and the one wait of a call is a poll bounded by both the socket's time-out
    // and the caller's, so that a caller's own limit holds whatever Eth.Timeout is.
    int64_t mayWait = u->block ? (waitUs < 0 ? u->blockUs : std::min(waitUs, u->blockUs)) : 0;
    int total = 0;
    for (;;) {
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n = recvfrom(u->fd, u->buf, sizeof u->buf, MSG_TRUNC | MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr *>(&from), &fromLen);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || mayWait <= 0)
                return total; // nothing more pending, or an error of an earlier send
            // Only the first receive of a call waits; the rest drain what is pending.
            pollfd pfd{u->fd, POLLIN, 0};
            const timespec ts{static_cast<time_t>(mayWait / 1000000),
                              static_cast<long>(mayWait % 1000000) * 1000};
            mayWait = 0;
            if (ppoll(&pfd, 1, &ts, nullptr) <= 0)
                return total; // the time-out (or a signal: the caller's loop comes again)
            continue;
        }
        mayWait = 0;
        int peer = -1;
        if (fromLen == sizeof from && from.sin_family == AF_INET)
            for (int i = 0; i < u->nPeer && peer < 0; i++)
                if (u->peer[i].addr == from.sin_addr.s_addr && u->peer[i].port == from.sin_port)
                    peer = i;
        // Anyone who reaches the port may send: warned once per sender and kind, then counted.
        char ip[INET_ADDRSTRLEN] = "?";
        if (peer < 0 || n > SIMNET_MSG_MAX)
            inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
        if (peer < 0) {
            ++u->stats.nStranger;
            // A stranger is its address: one that sends from ever new ports is one peer.
            LogPeerFaultF(u->faults, EC_Sim, ip, "datagram of no application of the run",
                          "%s: Datagram from '%s:%d' of no application of the run dropped (further ones are counted)!",
                          u->appStr, ip, ntohs(from.sin_port));
            continue;
        }
        if (n > SIMNET_MSG_MAX) {
            ++u->stats.nOversize;
            char who[INET_ADDRSTRLEN + 8];
            snprintf(who, sizeof who, "%s:%d", ip, ntohs(from.sin_port));
            LogPeerFaultF(u->faults, EC_Sim, who, "buffer overflow",
                          "%s: Buffer overflow (%d -> %d Messages): datagram from '%s' dropped (further ones are counted)!",
                          u->appStr, static_cast<int>(n), static_cast<int>(n / SIMNET_MSG_MAX), who);
            continue;
        }
        u->stats.nTaken++;
        total += static_cast<int>(n);
        u->fromApp = u->peer[peer].app;
        if (fn)
            fn(u->buf, static_cast<int>(n), arg);
        u->fromApp = -1;
    }
}

void SimNetUDP_Clear(tSimNetUDP *u)
{
    if (!u)
        return;
    while (recv(u->fd, u->buf, sizeof u->buf, MSG_DONTWAIT | MSG_TRUNC) >= 0 || errno == EINTR) {
    }
}

int SimNetUDP_SetBlock(tSimNetUDP *u, int seconds, int microseconds)
{
    if (!u)
        return -1;
    // A time-out of 0 would wait for ever on a socket: the shortest wait instead.
    const int64_t us = static_cast<int64_t>(seconds) * 1000000 + microseconds;
    u->blockUs = us > 0 ? us : 1000;
    u->block = 1;
    return 0;
}

int SimNetUDP_SetNonBlock(tSimNetUDP *u)
{
    if (!u)
        return -1;
    u->block = 0;
    return 0;
}

int SimNetUDP_IsBlock(const tSimNetUDP *u)
{
    return u ? u->block : 0;
}

void SimNetUDP_Stats(const tSimNetUDP *u, tSimNetUDPStats *st)
{
    if (u && st)
        *st = u->stats;
}
