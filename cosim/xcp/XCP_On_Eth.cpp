// XCP on Ethernet: frames of LEN and CTR (two little-endian words) followed by the packet, over
// a TCP stream or UDP datagrams (each one whole frames). Owns one tXCPoe per ECU connection with
// its receive and send buffers; the thread that steps the ECU uses it. Nothing allocates per
// packet; a connect waits a bounded time, sending and receiving never block.
#include "cosim/xcp/XCP_On_Eth.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

enum { ProtoUDP = 0, ProtoTCP = 1, ProtoOther = -1 };

struct tXCPoe {
    int Protocol;            // ProtoTCP, ProtoUDP, ProtoOther (used like UDP)
    uint16_t Port;           // host order
    char *HostName;          // NULL when not configured
    uint32_t IP;             // host order, first octet most significant; 0: none
    sockaddr_in Peer;        // filled at connect
    int Sock;                // -1 when closed
    int Connected;           //
    uint8_t RxBuf[XCPoe_RxBufSize];
    int RxUnread;            // unread bytes
    int RxPos;               // first unread byte
    int LastRxCtr;           // -1 until the first packet after a connect
    int LostPending;         // frames were lost before one without a packet: told with the next
    uint8_t TxBuf[4 + XCPoe_MaxPacket];
    int TxCtr;               // 0 .. 65535
    uint32_t Dropped;        // UDP: datagrams the system dropped for want of room in the socket's
                             // receive buffer since the socket was made (SO_RXQ_OVFL)
};

int Initialised;

// A socket of the connection's kind with 1 ms receive and send time-outs; -1 on failure. A
// datagram socket tells with each datagram how many the system dropped before (where it can).
int newSocket(tXCPoe *t)
{
    const int s = socket(AF_INET, t->Protocol == ProtoTCP ? SOCK_STREAM : SOCK_DGRAM, 0);
    if (s < 0) return -1;
    timeval tv{0, 1000};
    if (setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 ||
        setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) {
        close(s);
        return -1;
    }
    t->Dropped = 0;
    const int one = 1;
    if (t->Protocol != ProtoTCP) setsockopt(s, SOL_SOCKET, SO_RXQ_OVFL, &one, sizeof one);
    return s;
}

// One recv into buf; on a datagram socket the system's count of dropped datagrams that comes
// with it is kept.
ssize_t receive(tXCPoe *t, uint8_t *buf, size_t n)
{
    if (t->Protocol == ProtoTCP) return recv(t->Sock, buf, n, 0);
    iovec io{buf, n};
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(uint32_t))];
    msghdr m{};
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    const ssize_t r = recvmsg(t->Sock, &m, 0);
    for (cmsghdr *c = r >= 0 ? CMSG_FIRSTHDR(&m) : nullptr; c != nullptr; c = CMSG_NXTHDR(&m, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL && c->cmsg_len >= CMSG_LEN(sizeof(uint32_t)))
            memcpy(&t->Dropped, CMSG_DATA(c), sizeof t->Dropped);
    return r;
}

// connect() on a socket switched to non-blocking for it, waiting at most XCPoe_ConnectWaitMs.
int connectBounded(int s, const sockaddr_in *peer)
{
    const int flags = fcntl(s, F_GETFL, 0);
    if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) != 0) return -1;
    int rc = connect(s, (const sockaddr *)peer, sizeof *peer);
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{s, POLLOUT, 0};
        do
            rc = poll(&p, 1, XCPoe_ConnectWaitMs);
        while (rc < 0 && errno == EINTR);
        int err = 0;
        socklen_t len = sizeof err;
        if (rc == 1 && getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
            rc = 0;
        else
            rc = -1;
    }
    return rc;
}

int doConnect(tXCPoe *t)
{
    if (t->Sock < 0) {
        LogErrF(EC_General, "XCPoe: socket not initialized");
        return -1;
    }
    if (t->IP == 0 || t->IP == 0xFFFFFFFFu) {
        if (t->HostName == nullptr) return -1;
        const hostent *h = gethostbyname(t->HostName);
        if (h == nullptr || h->h_addrtype != AF_INET || h->h_addr_list[0] == nullptr) return -1;
        const auto *a = (const uint8_t *)h->h_addr_list[0];
        t->IP = ((uint32_t)a[0] << 24) | ((uint32_t)a[1] << 16) | ((uint32_t)a[2] << 8) | a[3];
    }
    memset(&t->Peer, 0, sizeof t->Peer);
    t->Peer.sin_family = AF_INET;
    t->Peer.sin_port = htons(t->Port);
    t->Peer.sin_addr.s_addr = htonl(t->IP);
    if (connectBounded(t->Sock, &t->Peer) != 0) return -1; // the socket stays non-blocking
    if (t->Protocol == ProtoTCP) {
        linger l{1, 1};
        if (setsockopt(t->Sock, SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0) return -1;
        // each packet goes out at once: small commands and STIM DTOs must not wait for the
        // acknowledgement of the one before
        const int one = 1;
        setsockopt(t->Sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    t->TxCtr = 0;
    t->LastRxCtr = -1;
    t->LostPending = 0;
    return 0;
}

// A TCP connect that failed leaves the socket unusable for another try: a fresh one.
void renewSocket(tXCPoe *t)
{
    if (t->Sock >= 0) close(t->Sock);
    t->Sock = newSocket(t);
    t->Connected = 0;
    t->RxUnread = t->RxPos = 0;
}

int tryConnect(tXCPoe *t)
{
    if (doConnect(t) == 0) {
        t->Connected = 1;
        return 0;
    }
    if (t->Sock >= 0 && t->Protocol == ProtoTCP) renewSocket(t);
    return -1;
}

} // namespace

const tXCP_TPL XCP_On_Eth = {XCP_TPL_Ethernet, XCPoe_Init, XCPoe_DeclQuants, XCPoe_New,
                             XCPoe_Config,     XCPoe_Open, XCPoe_Close,      XCPoe_Delete,
                             XCPoe_Uninit,     XCPoe_Recv, XCPoe_Send,       XCPoe_Describe};

int XCPoe_Init(void)
{
    Initialised = 1;
    return 0;
}

void XCPoe_Uninit(void)
{
    Initialised = 0;
}

void XCPoe_DeclQuants(void) {}

void *XCPoe_New(struct tXCP_ECU *)
{
    auto *t = (tXCPoe *)calloc(1, sizeof(tXCPoe));
    if (t == nullptr) return nullptr;
    t->Sock = -1;
    t->Protocol = ProtoOther;
    t->LastRxCtr = -1;
    return t;
}

int XCPoe_Config(void *tp, tInfo *inf, const char *prefix)
{
    auto *t = (tXCPoe *)tp;
    const std::string p = prefix != nullptr ? prefix : "";
    // the values without their comments ("Port = 5555 # the slave")
    const char *pref = iValueTextOpt(inf, (p + "Preferred").c_str());
    t->Protocol = pref == nullptr ? ProtoOther : strcmp(pref, "tcp") == 0 ? ProtoTCP
                                             : strcmp(pref, "udp") == 0 ? ProtoUDP
                                                                        : ProtoOther;
    int rc = 0;
    if (const char *port = iValueTextOpt(inf, (p + "Port").c_str())) {
        long v = 0;
        if (iTextWhole(port, 1, 65535, &v) == 1) {
            t->Port = (uint16_t)v;
        } else {
            LogErrF(EC_Init, "XCPoe: key '%sPort' = '%s' is no port (1..65535)", p.c_str(), port);
            rc = -1;
        }
    }
    if (const char *host = iValueTextOpt(inf, (p + "HostName").c_str())) {
        free(t->HostName);
        t->HostName = strdup(host);
    }
    if (const char *ip = iValueTextOpt(inf, (p + "IP").c_str())) {
        // the A2L's form in quotes is taken too
        std::string w = ip;
        while (!w.empty() && (w.back() == '"' || w.back() == ' ')) w.pop_back();
        w.erase(0, w.find_first_not_of("\" "));
        in_addr a{};
        if (inet_pton(AF_INET, w.c_str(), &a) == 1) {
            t->IP = ntohl(a.s_addr);
        } else {
            LogErrF(EC_Init, "XCPoe: key '%sIP' = '%s' is no IPv4 address", p.c_str(), ip);
            rc = -1;
        }
    }
    return rc;
}

int XCPoe_Open(void *tp)
{
    auto *t = (tXCPoe *)tp;
    if (t->Sock >= 0) {
        LogErrF(EC_General, "XCPoe: socket connection already open");
        return -1;
    }
    t->Sock = newSocket(t);
    if (t->Sock < 0) return -1;
    t->Connected = 0;
    t->RxUnread = t->RxPos = 0;
    tryConnect(t);
    return 0;
}

int XCPoe_Close(void *tp)
{
    auto *t = (tXCPoe *)tp;
    if (t->Sock >= 0) close(t->Sock);
    t->Sock = -1;
    t->Connected = 0;
    return 0;
}

void XCPoe_Delete(void *tp)
{
    if (tp == nullptr) return;
    auto *t = (tXCPoe *)tp;
    XCPoe_Close(t);
    free(t->HostName);
    free(t);
}

int XCPoe_Send(void *tp, const uint8_t *packet, int len)
{
    auto *t = (tXCPoe *)tp;
    if (t->Sock < 0 || len < 0 || len > XCPoe_MaxPacket) return -1;
    if (!t->Connected && tryConnect(t) != 0) return -1;
    uint8_t *b = t->TxBuf;
    b[0] = (uint8_t)len;
    b[1] = (uint8_t)(len >> 8);
    b[2] = (uint8_t)t->TxCtr;
    b[3] = (uint8_t)(t->TxCtr >> 8);
    if (len > 0) memcpy(b + 4, packet, (size_t)len);
    const size_t n = 4 + (size_t)len;
    size_t done = 0;
    for (int tries = 0; done < n; tries++) {
        const ssize_t r = send(t->Sock, b + done, n - done, MSG_NOSIGNAL);
        if (r > 0) {
            done += (size_t)r;
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        // A frame cut in the middle would put the TCP stream out of step: wait a little for
        // room, and give the connection up when there is none.
        if (done > 0 && t->Protocol == ProtoTCP && tries < 10 && r < 0 &&
            (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{t->Sock, POLLOUT, 0};
            poll(&p, 1, 10);
            continue;
        }
        if (done > 0 && t->Protocol == ProtoTCP) renewSocket(t);
        return -1;
    }
    t->TxCtr = (t->TxCtr + 1) & 0xFFFF;
    return 0;
}

int XCPoe_Recv(void *tp, uint8_t *buffer, int *len)
{
    auto *t = (tXCPoe *)tp;
    // Takes a frame's counter: frames lost before it are told with the next packet handed out
    // (a frame without one cannot tell them).
    const auto counted = [t](int ctr) {
        if (t->LastRxCtr != -1 && ctr > t->LastRxCtr + 1) t->LostPending = 1;
        t->LastRxCtr = ctr;
    };
    // The socket is read when what is buffered holds no whole frame: the frames of one read are
    // then handed out one by one without moving the rest of the buffer each time.
    const auto whole = [t] {
        if (t->RxUnread <= 3) return false;
        const uint8_t *h = t->RxBuf + t->RxPos;
        const int n = h[0] | (h[1] << 8);
        return n == 0 || t->RxUnread >= n + 4;
    };
    // A datagram holds whole frames: what is left of the last one ends within a frame (its header
    // or its packet). Dropped alone, the packet's bytes that came handed out for the message;
    // read on, the next datagram's bytes would be taken for the frame's rest and every frame
    // after it for something else. Told at once, so that the caller reads on: a datagram waiting
    // behind it may be the ECU's.
    const auto cut = [t, buffer, len, &counted] {
        const uint8_t *h = t->RxBuf + t->RxPos;
        const int n = t->RxUnread > 4 ? t->RxUnread - 4 : 0; // less than the frame's length
        memcpy(buffer, h + 4, (size_t)n);
        if (t->RxUnread >= 4) counted(h[2] | (h[3] << 8)); // its header came: the counter is taken
        *len = n;
        t->RxUnread = t->RxPos = 0;
        return (int)XCP_TPL_CutFrame;
    };
    const bool datagrams = t->Protocol != ProtoTCP;
    if (!whole() && datagrams && t->RxUnread > 0) return cut();
    if (!whole() && t->RxUnread < XCPoe_RxBufSize) {
        if (t->Sock < 0 || !t->Connected) return -1;
        if (t->RxPos != 0 && t->RxUnread > 0) memmove(t->RxBuf, t->RxBuf + t->RxPos, (size_t)t->RxUnread);
        t->RxPos = 0;
        ssize_t r;
        do
            r = receive(t, t->RxBuf + t->RxUnread, (size_t)(XCPoe_RxBufSize - t->RxUnread));
        while (r < 0 && errno == EINTR);
        if (r > 0) {
            t->RxUnread += (int)r;
        } else if (r == 0 && t->Protocol == ProtoTCP) {
            // the peer closed the connection: a fresh socket, which the next send connects;
            // the caller hears of it once
            close(t->Sock);
            t->Connected = 0;
            t->Sock = newSocket(t);
            t->RxUnread = t->RxPos = 0;
            *len = 0;
            return XCP_TPL_ConnLost;
        }
        if (r > 0 && datagrams && !whole()) return cut();
    }
    if (t->RxUnread <= 3) return -1;
    const uint8_t *h = t->RxBuf + t->RxPos;
    const int frameLen = h[0] | (h[1] << 8), ctr = h[2] | (h[3] << 8);
    if (frameLen == 0) { // a whole frame without a packet: taken alone, the frames behind it stay
        t->RxUnread -= 4;
        t->RxPos = t->RxUnread > 0 ? t->RxPos + 4 : 0;
        counted(ctr);
        *len = 0;
        return XCP_TPL_BadFrame;
    }
    if (frameLen > XCPoe_MaxPacket) { // no such packet: the stream is out of step
        t->RxUnread = t->RxPos = 0;
        *len = frameLen;
        return XCP_TPL_BadFrame;
    }
    if (t->RxUnread < frameLen + 4) return -1;
    memcpy(buffer, h + 4, (size_t)frameLen);
    *len = frameLen;
    t->RxUnread -= frameLen + 4;
    t->RxPos = t->RxUnread > 0 ? t->RxPos + frameLen + 4 : 0;
    counted(ctr);
    const int rc = t->LostPending ? (int)XCP_TPL_PacketsLost : 0;
    t->LostPending = 0;
    return rc;
}

void XCPoe_Describe(const void *tp, char *buf, int size)
{
    const auto *t = (const tXCPoe *)tp;
    const char *kind = t->Protocol == ProtoTCP ? "TCP" : "UDP";
    if (t->IP != 0 && t->IP != 0xFFFFFFFFu)
        snprintf(buf, (size_t)size, "%s %u.%u.%u.%u:%u", kind, t->IP >> 24, (t->IP >> 16) & 255, (t->IP >> 8) & 255,
                 t->IP & 255, t->Port);
    else
        snprintf(buf, (size_t)size, "%s %s:%u", kind, t->HostName != nullptr ? t->HostName : "(no address)", t->Port);
}

int XCPoe_IsConnected(const void *t)
{
    return ((const tXCPoe *)t)->Connected;
}

int XCPoe_SendCounter(const void *t)
{
    return ((const tXCPoe *)t)->TxCtr;
}

uint32_t XCPoe_Dropped(const void *t)
{
    return ((const tXCPoe *)t)->Dropped;
}

int XCPoe_FrameBegun(const void *tp, int *declared)
{
    const auto *t = (const tXCPoe *)tp;
    const uint8_t *h = t->RxBuf + t->RxPos;
    *declared = t->RxUnread >= 4 ? h[0] | (h[1] << 8) : -1;
    return t->RxUnread;
}
