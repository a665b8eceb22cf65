// ADAS platform link, socket layer: the non-blocking UDP socket toward the platform, datagrams
// built big-endian from the link's send fields, received datagrams taken only from the
// platform's address and port and decoded with every version, kind, count and length checked,
// those not taken warned about once per sender and fault and counted. Main thread; nothing here allocates.
#include "cosim/adtf/ADASRP.h"
#include "cosim/adtf/ADASRP_Internal.h"

#include "core/rt/Log.h"
#include "core/rt/Log_Peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

uint16_t get16(const unsigned char *p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
uint32_t get32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}
uint64_t get64(const unsigned char *p)
{
    return static_cast<uint64_t>(get32(p)) << 32 | get32(p + 4);
}
void putDouble(unsigned char *p, double d)
{
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    adasrp_Put64(p, u);
}
// Scaled and truncated toward zero after adding 0.5, as the platform reads it.
int32_t scaled(double v, double scale)
{
    return static_cast<int32_t>(v * scale + 0.5);
}

bool decodeFrame(const unsigned char *p, tADASRP_CANFrame *f)
{
    f->id = get32(p);
    std::memcpy(f->data, p + 4, 8);
    f->len = get16(p + 12);
    f->timeMs = get64(p + 14);
    return f->len <= 8; // more bytes than a frame carries: not a frame
}

// Binds fd at once to the local address the route toward the platform leaves from (a port the
// system picks), so the link receives on that address only, not on every interface of the host.
// The route is asked of a connected probe socket: connecting the link's own socket would turn
// the platform's port-unreachable answers into send errors while it is not yet listening.
int bindTowardPeer(int fd, const sockaddr_in &peer)
{
    const int probe = socket(AF_INET, SOCK_DGRAM, 0);
    if (probe < 0) return -1;
    sockaddr_in local{};
    socklen_t len = sizeof local;
    const bool routed = connect(probe, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) == 0 &&
                        getsockname(probe, reinterpret_cast<sockaddr *>(&local), &len) == 0;
    close(probe);
    if (!routed) return -1;
    local.sin_family = AF_INET;
    local.sin_port = 0;
    return bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local);
}

} // namespace

void ADASRP_FillPosition(unsigned char *p, const tADASRP_VhclState *s, double dist, double t,
                         double wc)
{
    putDouble(p, s->yawRate);
    putDouble(p + 8, dist);
    adasrp_Put32(p + 16, static_cast<uint32_t>(static_cast<int32_t>(t)));
    adasrp_Put32(p + 20, static_cast<uint32_t>(scaled(s->lat, 57.29577951e7)));
    adasrp_Put32(p + 24, static_cast<uint32_t>(scaled(s->lon, 57.29577951e7)));
    adasrp_Put32(p + 28, static_cast<uint32_t>(scaled(s->elev, 100.0)));
    adasrp_Put32(p + 32, static_cast<uint32_t>(scaled(s->vy, 100.0)));
    adasrp_Put32(p + 36, static_cast<uint32_t>(scaled(s->vx, 100.0)));
    adasrp_Put32(p + 40, static_cast<uint32_t>(scaled(s->vz, 100.0)));
    adasrp_Put32(p + 44, static_cast<uint32_t>(static_cast<uint64_t>(t * 1000.0)));
    adasrp_Put32(p + 48, static_cast<uint32_t>(static_cast<int32_t>(wc)));
    adasrp_Put32(p + 52, static_cast<uint32_t>(static_cast<int64_t>(wc * 1000.0) % 1000));
    p[56] = s->gearNo < 0 ? 1 : 0;
}

int ClientInit(tADASRP_Link *link, int port, int nonBlocking, int *error, const char *host)
{
    *error = 0;
    if (port < 1024 || port > 65535) {
        *error = 2;
        return -1;
    }
    addrinfo hints{}, *res = nullptr;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    if (host == nullptr || getaddrinfo(host, nullptr, &hints, &res) != 0 || res == nullptr) {
        *error = 3;
        return -1;
    }
    std::memcpy(&link->peerAddr, res->ai_addr, sizeof link->peerAddr);
    freeaddrinfo(res);
    link->peerAddr.sin_port = htons(static_cast<uint16_t>(port));
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        *error = 10;
        return -1;
    }
    if (bindTowardPeer(fd, link->peerAddr) != 0) {
        close(fd);
        *error = 10;
        return -1;
    }
    if (nonBlocking) {
        const int flags = fcntl(fd, F_GETFL, 0);
        if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
            close(fd);
            *error = 6;
            return -1;
        }
    }
    link->sock = fd;
    link->port = port;
    link->blocking = !nonBlocking;
    link->protoVersion = ADASRP_ProtoCurrent;
    link->isOpen = 1;
    return 0;
}

int ClientSend(tADASRP_Link *link)
{
    if (!link->isOpen) return -1;
    unsigned char buf[ADASRP_HeaderSize + 128 + ADASRP_RecvBufSize];
    uint32_t n = 0;
    const bool old = link->protoVersion == ADASRP_ProtoOld;
    if (old) {
        if (link->sendKind != ADASRP_KindPosition)
            return 0; // the old protocol knows positions only
        const size_t t = std::strlen(link->oldText);
        std::memcpy(buf, link->oldText, t);
        n = static_cast<uint32_t>(t);
    }
    adasrp_Put16(buf + n, link->protoVersion);
    adasrp_Put16(buf + n + 2, link->subVersion);
    adasrp_Put32(buf + n + 4, link->sendKind);
    n += ADASRP_HeaderSize;
    const uint32_t k = link->sendKind;
    if (k == ADASRP_KindHello || k == ADASRP_KindPosition || k == ADASRP_KindCAN) {
        std::memcpy(buf + n, link->sendPayload, link->sendLen);
        n += link->sendLen;
    }
    const ssize_t r =
        sendto(link->sock, buf, n, 0, reinterpret_cast<const sockaddr *>(&link->peerAddr),
               sizeof link->peerAddr);
    return r < 0 ? -1 : static_cast<int>(r);
}

int ADASRP_Decode(tADASRP_Link *link, const unsigned char *buf, int n)
{
    link->nFrames = 0;
    link->fault = ADASRP_FaultNone;
    // The fault's text is written only here, on the way out of a datagram not taken.
    auto refuse = [link](int fault, const char *fmt, auto... args) {
        link->fault = fault;
        std::snprintf(link->faultText, sizeof link->faultText, fmt, args...);
        return -1;
    };
    if (n < ADASRP_HeaderSize)
        return refuse(ADASRP_FaultShort, "%d bytes, shorter than its %d-byte header", n,
                      static_cast<int>(ADASRP_HeaderSize));
    const uint16_t version = get16(buf);
    if (version != ADASRP_ProtoCurrent && version != ADASRP_ProtoOld)
        return refuse(ADASRP_FaultVersion, "protocol version 0x%04X (0x%04X and 0x%04X are known)",
                      version, static_cast<unsigned>(ADASRP_ProtoCurrent),
                      static_cast<unsigned>(ADASRP_ProtoOld));
    link->peerVersion = version;
    link->peerSubVersion = get16(buf + 2);
    uint32_t kind = link->peerVersion == ADASRP_ProtoOld ? static_cast<uint32_t>(ADASRP_KindCANList)
                                                         : get32(buf + 4);
    const unsigned char *p = buf + ADASRP_HeaderSize;
    const int len = n - ADASRP_HeaderSize;
    if (kind == ADASRP_KindHello) {
        if (len < 14)
            return refuse(ADASRP_FaultShort, "kind 1 of %d bytes, shorter than its 14-byte answer",
                          len);
        link->answerValue = get64(p);
        link->answerPattern = get32(p + 8);
        link->answerVersion = get16(p + 12);
        int t = len - 14;
        if (t > 127) t = 127;
        std::memcpy(link->answerText, p + 14, static_cast<size_t>(t));
        link->answerText[t] = '\0';
    } else if (kind == ADASRP_KindCAN) {
        if (len < 22)
            return refuse(ADASRP_FaultShort, "kind 6 of %d bytes, shorter than its 22-byte frame",
                          len);
        if (!decodeFrame(p, &link->frames[0]))
            return refuse(ADASRP_FaultFrame, "a frame of length %u (at most 8)",
                          static_cast<unsigned>(link->frames[0].len));
        link->nFrames = 1;
    } else if (kind == ADASRP_KindCANList) {
        if (len < 4)
            return refuse(ADASRP_FaultShort, "kind 7 of %d bytes, shorter than its frame count",
                          len);
        // A negative count carries no frames.
        const int32_t count = static_cast<int32_t>(get32(p));
        if (count > ADASRP_MaxFrames)
            return refuse(ADASRP_FaultCount, "kind 7 announcing %d frames (at most %d)",
                          static_cast<int>(count), static_cast<int>(ADASRP_MaxFrames));
        if (count > 0 && 4 + 22 * count > len)
            return refuse(ADASRP_FaultShort, "kind 7 announcing %d frames in %d bytes",
                          static_cast<int>(count), len);
        for (int i = 0; i < count; i++)
            if (!decodeFrame(p + 4 + 22 * i, &link->frames[i]))
                return refuse(ADASRP_FaultFrame, "frame %d of length %u (at most 8)", i,
                              static_cast<unsigned>(link->frames[i].len));
        link->nFrames = count > 0 ? count : 0;
    } else {
        return refuse(ADASRP_FaultKind, "kind %u (the platform sends 1, 6 and 7)",
                      static_cast<unsigned>(kind));
    }
    link->recvKind = kind;
    return static_cast<int>(kind);
}

namespace {

// "a.b.c.d:port" of a sender.
void senderText(const sockaddr_in &a, char *out, size_t cap)
{
    char ip[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
    std::snprintf(out, cap, "%s:%u", ip, static_cast<unsigned>(ntohs(a.sin_port)));
}

// The kinds of ADASRP_Fault..., as the count at the stop names them.
const char *faultKind(int fault)
{
    switch (fault) {
    case ADASRP_FaultShort: return "shorter than it announces";
    case ADASRP_FaultLong: return "longer than a datagram of the platform";
    case ADASRP_FaultVersion: return "protocol version";
    case ADASRP_FaultKind: return "kind";
    case ADASRP_FaultCount: return "frame count";
    case ADASRP_FaultFrame: return "frame length";
    case ADASRP_FaultForeign: return "datagram of another sender";
    default: return "datagram not taken";
    }
}

// A datagram not taken: counted, and warned about the first time its fault comes from its
// sender in this run (another sender is its address: one sending from ever new ports is one).
void notTaken(tADASRP_Link *link, const sockaddr_in &from)
{
    if (link->fault == ADASRP_FaultForeign)
        link->nForeign++;
    else
        link->nRefused++;
    char who[32], ip[INET_ADDRSTRLEN] = "?";
    senderText(from, who, sizeof who);
    inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
    LogPeerFaultF(&link->peerFaults, EC_General, link->fault == ADASRP_FaultForeign ? ip : who,
                  faultKind(link->fault), "ADASRP: Datagram from %s not taken: %s (further ones are counted)", who,
                  link->faultText);
}

} // namespace

int ClientReceive(tADASRP_Link *link)
{
    if (!link->isOpen) return -1;
    unsigned char buf[ADASRP_RecvBufSize];
    sockaddr_in from{};
    socklen_t fl = sizeof from;
    // MSG_TRUNC: the datagram's whole length, also of one longer than the buffer.
    const ssize_t n =
        recvfrom(link->sock, buf, sizeof buf, (link->blocking ? 0 : MSG_DONTWAIT) | MSG_TRUNC,
                 reinterpret_cast<sockaddr *>(&from), &fl);
    if (n < 0) return -1;
    // An empty datagram is one all the same: it must not end the caller's receive loop.
    const int taken = n == 0                                 ? 1
                      : n < static_cast<ssize_t>(sizeof buf) ? static_cast<int>(n)
                                                             : static_cast<int>(sizeof buf);
    link->recvKind = 0;
    link->nFrames = 0;
    // Only the platform speaks on this link: other senders' datagrams are not taken.
    if (from.sin_addr.s_addr != link->peerAddr.sin_addr.s_addr ||
        from.sin_port != link->peerAddr.sin_port) {
        link->fault = ADASRP_FaultForeign;
        char peer[32];
        senderText(link->peerAddr, peer, sizeof peer);
        std::snprintf(link->faultText, sizeof link->faultText, "the platform is %s", peer);
        notTaken(link, from);
        return taken;
    }
    if (n > static_cast<ssize_t>(sizeof buf)) {
        link->fault = ADASRP_FaultLong;
        std::snprintf(link->faultText, sizeof link->faultText, "%zd bytes, longer than %d", n,
                      static_cast<int>(sizeof buf));
        notTaken(link, from);
    } else if (ADASRP_Decode(link, buf, static_cast<int>(n)) < 0) {
        link->recvKind = 0;
        link->nFrames = 0;
        notTaken(link, from);
    }
    return taken;
}

void ClientExit(tADASRP_Link *link)
{
    if (link->isOpen) close(link->sock);
    link->sock = -1;
    link->isOpen = 0;
}
