// ZID broker protocol, library side: broker address from the environment, the UDP socket,
// commands and queries, waiting for a reply of one kind with a time-out, the identification
// sequence that copes with brokers of several generations, and the reader of the server list.
// Keeps no state except the broker port, read once (forgotten by zidBrokerPortForget).
#include "zid/ZidBroker.h"
#include "zid/Zid.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// ---- address ----

uint32_t zidBrokerIP(void)
{
    const char *text = ZID_U8_getenv("ZIDBROKERIP");
    in_addr a;
    if (text && inet_pton(AF_INET, text, &a) == 1) return ntohl(a.s_addr);
    return INADDR_LOOPBACK;
}

static std::atomic<uint16_t> s_port{0}; // ZIDBROKERPORT as read first; 0 before

uint16_t zidBrokerPort(void)
{
    if (uint16_t p = s_port.load()) return p;
    uint16_t p = ZidBrokerDefaultPort;
    if (const char *text = ZID_U8_getenv("ZIDBROKERPORT")) p = uint16_t(strtol(text, nullptr, 10));
    if (p != 0) s_port = p;
    return p;
}

void zidBrokerPortForget(void)
{
    s_port = 0;
}

void zidBrokerAddr(struct sockaddr_in *address, uint32_t ip)
{
    *address = sockaddr_in{};
    address->sin_family = AF_INET;
    address->sin_port = htons(zidBrokerPort());
    address->sin_addr.s_addr = htonl(ip);
}

// ---- socket and sending ----

tZidSocket zidCreateUdpSocket(const struct sockaddr_in *bindAddress,
                              const struct sockaddr_in *connectAddress, int *inUse, int reuse)
{
    if (inUse) *inUse = 0;
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bindAddress && reuse) zidSetIntSockOpt(s, SO_REUSEADDR, 1);
    const sockaddr_in *b = bindAddress ? bindAddress : &any;
    if (bind(s, reinterpret_cast<const sockaddr *>(b), sizeof *b) != 0) {
        if (inUse && errno == EADDRINUSE) *inUse = 1;
        int err = errno;
        close(s);
        errno = err;
        return -1;
    }
    if (connectAddress &&
        connect(s, reinterpret_cast<const sockaddr *>(connectAddress), sizeof *connectAddress)) {
        int err = errno;
        close(s);
        errno = err;
        return -1;
    }
    return s;
}

int zidSendUdpMsg(tZidSocket socket, const struct sockaddr_in *address, const void *msg)
{
    size_t len = zidMsgLength(msg);
    ssize_t sent = address ? sendto(socket, msg, len, MSG_NOSIGNAL,
                                    reinterpret_cast<const sockaddr *>(address), sizeof *address)
                           : send(socket, msg, len, MSG_NOSIGNAL);
    return sent == ssize_t(len) ? 0 : -1;
}

int zidSendBrokerCmd(tZidSocket socket, const struct sockaddr_in *address, const char *text,
                     int length)
{
    if (length < 0 || length > ZidMsgMaxSize - 20) return errno = EINVAL, -1;
    uint8_t small[1024];
    std::vector<uint8_t> large;
    uint8_t *msg = small;
    if (length + 20 > int(sizeof small)) {
        large.resize(size_t(length) + 20);
        msg = large.data();
    }
    zidMsgSetHeader(msg, ZidMsg_BrokerCmd, uint32_t(length + 20));
    zidPut16(msg + 16, ZidBrokerMagic);
    zidPut16(msg + 18, 0);
    memcpy(msg + 20, text, size_t(length));
    return zidSendUdpMsg(socket, address, msg);
}

int zidSendShortBrokerCmd(tZidSocket socket, const struct sockaddr_in *address, const char *command)
{
    char word[128];
    zidStringCopy(word, sizeof word, command);
    char text[4 + sizeof word + ZidTagStopSize];
    int n = zidTagAddString(text, "CMD", word);
    n += zidTagAddStop(text + n);
    return zidSendBrokerCmd(socket, address, text, n);
}

int zidStopBroker(tZidSocket socket, const struct sockaddr_in *address)
{
    return zidSendShortBrokerCmd(socket, address, "QUIT");
}

int zidSendBrokerDenounce(tZidSocket socket, const struct sockaddr_in *address, void *buffer,
                          int port)
{
    zidDenounce2Msg(buffer, port);
    return zidSendUdpMsg(socket, address, buffer);
}

int zidSetupQueryMessage(void *msg, const char *subsystem, int broadcast)
{
    char *m = static_cast<char *>(msg);
    int n = ZidMsgHdrSize;
    n += zidTagAddLong(m + n, "VER", ZidProtoVersion);
    n += zidTagAddLong(m + n, "QUERYTYPE", 2);
    n += zidTagAddLong(m + n, "CANREMOTE", 1);
    n += zidTagAddLong(m + n, "ISBROADCAST", broadcast ? 1 : 0);
    if (subsystem) n += zidTagAddString(m + n, "HOSTSUBSYS", subsystem);
    n += zidTagAddStop(m + n);
    zidMsgSetHeader(m, ZidMsg_BrokerQuery, uint32_t(n));
    return n;
}

// ---- receiving ----

int zidReadBrokerMsg(tZidSocket socket, void *buffer, int size)
{
    if (!buffer || size < ZidMsgHdrSize) return -1;
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    ssize_t n = recvfrom(socket, buffer, size_t(size), MSG_TRUNC,
                         reinterpret_cast<sockaddr *>(&from), &fromLen);
    if (n < 0) return -1;
    // Too short for a header, cut by the buffer, or not the length it claims: ignored.
    if (n < ZidMsgHdrSize || n > size || zidMsgLength(buffer) != uint32_t(n)) return 1;
    zidMsgSetPeer(buffer, from.sin_addr.s_addr, from.sin_port);
    return 0;
}

int zidWaitForBrokerReply(tZidSocket socket, unsigned kind, int timeout_ms, void *buffer, int size)
{
    double start = ZidGetTime_ms();
    int remaining = timeout_ms;
    while (remaining > 0) {
        pollfd pfd{socket, POLLIN, 0};
        int r = poll(&pfd, 1, remaining);
        if (r > 0 && zidReadBrokerMsg(socket, buffer, size) == 0 && zidMsgKind(buffer) == kind)
            return 0;
        remaining = timeout_ms - int(ZidGetTime_ms() - start);
    }
    return 1;
}

// ---- questions to the broker ----

int zidLocalBrokerRunning(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int inUse = 0;
    tZidSocket s = zidCreateUdpSocket(&a, nullptr, &inUse, 0);
    if (s >= 0) close(s);
    return inUse;
}

int zidIdentifyBroker(tZidSocket socket, const struct sockaddr_in *address, int timeout_ms,
                      void *buffer, tZidIdent *ident)
{
    const int size = ZidMsgMaxSize;
    if (zidSendShortBrokerCmd(socket, address, "IDENTIFY") != 0) return -1;
    if (zidWaitForBrokerReply(socket, ZidMsg_BrokerSvc, timeout_ms, buffer, size) == 0) {
        zidMsg2Ident(buffer, int(zidMsgLength(buffer)), ident);
        return 3;
    }
    if (zidSendShortBrokerCmd(socket, address, "SENDZIDNUMVER") != 0) return -1;
    if (zidWaitForBrokerReply(socket, ZidMsg_BrokerSvc, timeout_ms, buffer, size) == 0) {
        zidMsg2Ident(buffer, int(zidMsgLength(buffer)), ident);
        return 2;
    }
    zidSetupQueryMessage(buffer, "", 0);
    if (zidSendUdpMsg(socket, address, buffer) != 0) return -1;
    if (zidWaitForBrokerReply(socket, ZidMsg_BrokerReply2, timeout_ms, buffer, size) == 0) return 1;
    zidMsgSetHeader(buffer, ZidMsg_BrokerQuery, ZidMsgHdrSize);
    if (zidSendUdpMsg(socket, address, buffer) != 0) return -1;
    return zidWaitForBrokerReply(socket, ZidMsg_BrokerReply, timeout_ms, buffer, size) == 0 ? 1 : 0;
}

int zidGetBrokerNumVer(tZidSocket socket, const struct sockaddr_in *address, int timeout_ms,
                       void *buffer)
{
    if (zidSendShortBrokerCmd(socket, address, "SENDZIDNUMVER") != 0) return -1;
    if (zidWaitForBrokerReply(socket, ZidMsg_BrokerSvc, timeout_ms, buffer, ZidMsgMaxSize) != 0)
        return 0;
    tZidIdent ident{};
    zidMsg2Ident(buffer, int(zidMsgLength(buffer)), &ident);
    int version = ident.numVersion;
    zidFreeIdent(&ident);
    return version;
}

// ---- server list ----

int zidBrokerReplyNext(tZidAnnounce *info, const void *msg, int len, int *cursor)
{
    const uint8_t *m = static_cast<const uint8_t *>(msg);
    if (*cursor == 0) {
        if (zidMsgCheck(msg, len) != 0 || len < 20 ||
            (zidMsgKind(msg) != ZidMsg_BrokerReply && zidMsgKind(msg) != ZidMsg_BrokerReply2) ||
            zidGet16(m + 16) != ZidBrokerMagic)
            return ZidErr_InvalidParam;
        *cursor = 20;
    }
    if (*cursor < 20 || *cursor > len) return ZidErr_InvalidParam;
    if (*cursor == len) return 0;
    if (len - *cursor < 4) return ZidErr_InvalidParam;
    uint32_t addr;
    memcpy(&addr, m + *cursor, 4);
    int n = zidMsg2Announce(info, m + *cursor + 4, len - *cursor - 4, addr);
    if (n < 0) return n;
    *cursor += 4 + n;
    return 1;
}
