// ZID socket layer: the piecewise command-message reader (asks for exactly the missing bytes so
// that every message starts at its buffer's first byte), non-blocking TCP writes with a sticky
// overflow state, UDP datagrams, socket options and the select-based channel registry.
// Buffers belong to one connection and one thread; the channel registry to one thread.
#include "zid/ZidSock.h"
#include "zid/Zid.h"
#include "zid/ZidWire.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

// ---- read buffers ----

static int bufferSize(int size)
{
    return size < 0 ? ZidMsgMaxSize : size;
}

int zidAllocCmdReadBuf(tZidCmdReadBuf *buf, int size, int (*kindCheck)(unsigned kind))
{
    *buf = tZidCmdReadBuf{};
    buf->kindCheck = kindCheck;
    size = bufferSize(size);
    if (size == 0) return 0;
    buf->buffer = static_cast<uint8_t *>(malloc(size_t(size)));
    if (!buf->buffer) return 1;
    buf->size = size;
    return 0;
}

int zidResizeCmdReadBuf(tZidCmdReadBuf *buf, int size)
{
    size = bufferSize(size);
    free(buf->buffer);
    buf->buffer = nullptr;
    buf->size = 0;
    buf->filled = 0;
    buf->state = ZidRead_Start;
    if (size == 0) return 0;
    buf->buffer = static_cast<uint8_t *>(malloc(size_t(size)));
    if (!buf->buffer) return 1;
    buf->size = size;
    return 0;
}

void zidFreeCmdReadBuf(tZidCmdReadBuf *buf)
{
    free(buf->buffer);
    buf->buffer = nullptr;
    buf->size = 0;
    buf->filled = 0;
    buf->state = ZidRead_Start;
}

void zidStartCmdMsg(tZidCmdReadBuf *buf)
{
    buf->filled = 0;
    buf->state = ZidRead_Start;
}

int zidSkipCmdMsg(tZidCmdReadBuf *buf)
{
    int len = buf->filled >= ZidMsgHdrSize
                  ? int(std::min<uint32_t>(zidMsgLength(buf->buffer), INT32_MAX))
                  : buf->filled;
    buf->skipLength = len;
    buf->state = ZidRead_Skip;
    return len;
}

void zidSwitchCmdReadBuf(tZidCmdReadBuf *dst, const tZidCmdReadBuf *src)
{
    int n = std::min(src->filled, dst->size);
    memcpy(dst->buffer, src->buffer, size_t(n));
    dst->filled = n;
    dst->state = src->state;
}

// ---- reading ----

// Asks the socket for want bytes at dst. 1 when all came, 0 when fewer came or it would block,
// -1 when the peer closed or on another error. *got receives the bytes read.
static int readPiece(tZidSocket socket, uint8_t *dst, int want, int *got)
{
    *got = 0;
    ssize_t n = recv(socket, dst, size_t(want), 0);
    if (n > 0) {
        *got = int(n);
        return n == want ? 1 : 0;
    }
    if (n == 0) return -1;
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
}

// Reads the missing bytes up to total into the buffer behind what is there.
static int readUpTo(tZidSocket socket, tZidCmdReadBuf *buf, int total)
{
    int want = total - buf->filled, got;
    int r = readPiece(socket, buf->buffer + buf->filled, want, &got);
    buf->filled += got;
    if (got > 0 && ZIDDEBUG(ZidDbg_CmdTraffic2))
        zidDbgLog("    CmdMsg incomplete, %d/%d read, %d in buf@%p/%p\n", got, want, buf->filled,
                  (void *)buf->buffer, (void *)(buf->buffer + buf->filled));
    return r;
}

static void storePeer(tZidSocket socket, uint8_t *msg)
{
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    if (getpeername(socket, reinterpret_cast<sockaddr *>(&peer), &len) == 0 &&
        peer.sin_family == AF_INET)
        zidMsgSetPeer(msg, peer.sin_addr.s_addr, peer.sin_port);
    else
        zidMsgSetPeer(msg, 0, 0);
}

static int complete(tZidCmdReadBuf *buf)
{
    buf->state = ZidRead_Complete;
    if (ZIDDEBUG(ZidDbg_CmdTraffic2)) {
        unsigned kind = zidMsgKind(buf->buffer);
        zidDbgLog("    CmdMsg complete, kind=%u (%s), %d in buf@%p\n", kind, zidStrMsg(kind),
                  buf->filled, (void *)buf->buffer);
    }
    return ZidRead_Message;
}

int zidReadCmdMsg(tZidSocket socket, tZidCmdReadBuf *buf)
{
    if (!buf->buffer || buf->size < ZidMsgHdrSize) return ZidRead_BadLength;
    if (buf->state == ZidRead_Complete) zidStartCmdMsg(buf);

    if (buf->state == ZidRead_Start) {
        if (buf->filled < ZidMsgHdrSize) {
            int r = readUpTo(socket, buf, ZidMsgHdrSize);
            if (r != 1) return r;
        }
        uint32_t len = zidMsgLength(buf->buffer);
        if (zidMsgKind(buf->buffer) == ZidMsg_Big) {
            // The owner decides where the body goes, so only the Big header must fit here.
            if (len < ZidBigHdrSize || buf->size < ZidBigHdrSize) return ZidRead_BadLength;
            if (buf->filled < ZidBigHdrSize) {
                int r = readUpTo(socket, buf, ZidBigHdrSize);
                if (r != 1) return r;
            }
            buf->state = ZidRead_Body;
            return ZidRead_BigHeader;
        }
        if (len < ZidMsgHdrSize || len > uint32_t(buf->size)) return ZidRead_BadLength;
        buf->state = ZidRead_Body;
    }

    if (buf->state == ZidRead_Body) {
        uint32_t len = zidMsgLength(buf->buffer);
        if (len < ZidMsgHdrSize || len > uint32_t(buf->size)) return ZidRead_BadLength;
        if (len > uint32_t(buf->filled)) {
            int r = readUpTo(socket, buf, int(len));
            if (r != 1) return r;
        }
        storePeer(socket, buf->buffer);
        return complete(buf);
    }

    if (buf->state == ZidRead_Skip) {
        while (buf->filled < buf->skipLength) {
            int want = std::min(buf->size, buf->skipLength - buf->filled), got;
            int r = readPiece(socket, buf->buffer, want, &got);
            buf->filled += got;
            if (r < 0) return r;
            if (r == 0 && buf->filled < buf->skipLength) return ZidRead_Incomplete;
        }
        // The bytes are gone: leave a bare header that the owner's dispatch ignores.
        zidMsgSetHeader(buf->buffer, ZidMsg_Skipped, ZidMsgHdrSize);
        return complete(buf);
    }
    return ZidRead_BadLength;
}

int zidReadUdpMsg(tZidSocket socket, void *buf, int size)
{
    if (!buf || size < ZidMsgHdrSize) return errno = EINVAL, -1;
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    ssize_t n = recvfrom(socket, buf, size_t(size), MSG_TRUNC, reinterpret_cast<sockaddr *>(&from),
                         &fromLen);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
    if (n > size) return errno = EMSGSIZE, -1;
    zidMsgSetPeer(buf, from.sin_addr.s_addr, from.sin_port);
    return int(n);
}

// ---- writing ----

int zidAllocTcpBuf(tZidTcpBuf *buf, int capacity, int chunk)
{
    *buf = tZidTcpBuf{};
    buf->chunk = chunk;
    if (capacity <= 0) return 0;
    buf->buffer = static_cast<uint8_t *>(malloc(size_t(capacity)));
    if (!buf->buffer) return 1;
    buf->capacity = capacity;
    return 0;
}

void zidFreeTcpBuf(tZidTcpBuf *buf)
{
    free(buf->buffer);
    *buf = tZidTcpBuf{};
}

int zidPutTcpData(tZidTcpBuf *buf, const void *data, int len)
{
    if (buf->filled < 0) return -1;
    if (len < 0 || long(buf->filled) + len > buf->capacity) {
        if (ZIDDEBUG(ZidDbg_CmdTraffic))
            zidDbgLog("zidPutTcpData(): Buffer overflow (%d bytes needed, %d available)\n", len,
                      buf->capacity - buf->filled);
        buf->filled = -1;
        return -1;
    }
    memcpy(buf->buffer + buf->filled, data, size_t(len));
    buf->filled += len;
    return 0;
}

int zidPutTcpMsg(tZidTcpBuf *buf, const void *msg)
{
    return zidPutTcpData(buf, msg, int(std::min<uint32_t>(zidMsgLength(msg), INT32_MAX)));
}

static bool wouldBlock(int err)
{
    return err == EAGAIN || err == EWOULDBLOCK || err == EINTR;
}

int zidFlushTcpBuffer(tZidSocket socket, tZidTcpBuf *buf, int all)
{
    if (buf->filled <= 0) return 0;
    int n = buf->filled;
    if (!all && buf->chunk > 0 && buf->chunk < n) n = buf->chunk;
    ssize_t sent = send(socket, buf->buffer, size_t(n), MSG_NOSIGNAL);
    if (sent < 0) return wouldBlock(errno) ? 0 : -1;
    memmove(buf->buffer, buf->buffer + sent, size_t(buf->filled - sent));
    buf->filled -= int(sent);
    return 0;
}

int zidWriteTcpData(tZidSocket socket, tZidTcpBuf *buf, const void *data, int len)
{
    if (buf->filled < 0) return 0; // overflow state: the owner drops the connection
    if (buf->filled > 0) {
        if (zidPutTcpData(buf, data, len) != 0) return -1;
        return zidFlushTcpBuffer(socket, buf, 0);
    }
    int n = len;
    if (buf->chunk > 0 && buf->chunk < n) n = buf->chunk;
    ssize_t sent = send(socket, data, size_t(n), MSG_NOSIGNAL);
    if (sent < 0) {
        if (!wouldBlock(errno)) return -1;
        sent = 0;
    }
    return zidPutTcpData(buf, static_cast<const uint8_t *>(data) + sent, len - int(sent));
}

int zidWriteTcpMsg(tZidSocket socket, tZidTcpBuf *buf, const void *msg)
{
    return zidWriteTcpData(socket, buf, msg, int(std::min<uint32_t>(zidMsgLength(msg), INT32_MAX)));
}

int zidWriteInstantTcpData(tZidSocket socket, const void *data, int len)
{
    const uint8_t *p = static_cast<const uint8_t *>(data);
    double start = ZidGetTime_ms();
    for (;;) {
        if (len > 0) {
            ssize_t sent = send(socket, p, size_t(len), MSG_NOSIGNAL);
            if (sent < 0 && !wouldBlock(errno)) return -1;
            if (sent > 0) p += sent, len -= int(sent);
        }
        if (len <= 0) return 0;
        if (ZidGetTime_ms() - start >= 3000) {
            if (ZIDDEBUG(ZidDbg_BigMsg))
                zidDbgLog("zidWriteInstantTcpData(size=%d): timeout\n", len);
            return ZidErr_Timeout;
        }
        pollfd pfd{socket, POLLOUT, 0};
        if (poll(&pfd, 1, 100) < 0 && errno != EINTR) return -1;
    }
}

int zidWriteUdpMsg(tZidSocket socket, const struct sockaddr_in *address, const void *msg)
{
    size_t len = zidMsgLength(msg);
    ssize_t sent = address ? sendto(socket, msg, len, MSG_NOSIGNAL,
                                    reinterpret_cast<const sockaddr *>(address), sizeof *address)
                           : send(socket, msg, len, MSG_NOSIGNAL);
    if (sent >= 0) return int(sent);
    return wouldBlock(errno) || errno == ECONNREFUSED ? 0 : -1;
}

// ---- socket options ----

int zidSetBlockingMode(tZidSocket socket, int on)
{
    int v = on ? 1 : 0;
    return ioctl(socket, FIONBIO, &v) == 0 ? 0 : 1;
}

int zidGetIntSockOptGen(tZidSocket socket, int level, int option)
{
    int value = 0;
    socklen_t len = sizeof value;
    if (getsockopt(socket, level, option, &value, &len) != 0)
        zidAbort("zidGetIntSockOptGen", ZidErr_Internal);
    return value;
}

int zidGetIntSockOpt(tZidSocket socket, int option)
{
    return zidGetIntSockOptGen(socket, SOL_SOCKET, option);
}

int zidSetIntSockOptGen(tZidSocket socket, int level, int option, int value)
{
    return setsockopt(socket, level, option, &value, sizeof value);
}

int zidSetIntSockOpt(tZidSocket socket, int option, int value)
{
    return zidSetIntSockOptGen(socket, SOL_SOCKET, option, value);
}

int zidSetLinger(tZidSocket socket)
{
    linger l{1, 1};
    return setsockopt(socket, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

int zidGetSocketPort(tZidSocket socket)
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (getsockname(socket, reinterpret_cast<sockaddr *>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
}

// ---- channels ----

tZidChannel **Channels = nullptr;
int nChannels = 0;
int maxChannels = 0;

void zidChannelsSetup(void)
{
    free(Channels);
    Channels = static_cast<tZidChannel **>(calloc(11, sizeof(tZidChannel *)));
    nChannels = 0;
    maxChannels = Channels ? 11 : 0;
}

tZidChannel *zidChannelCreate(int kind, int descriptor, tZidChannelFunc callback)
{
    auto *c = static_cast<tZidChannel *>(calloc(1, sizeof(tZidChannel)));
    if (!c) return nullptr;
    c->kind = kind;
    c->descriptor = descriptor;
    c->active = 1;
    c->callback = callback;
    return c;
}

int zidChannelAdd(tZidChannel *channel)
{
    if (nChannels == maxChannels) {
        int cap = maxChannels > 0 ? maxChannels * 2 : 11;
        void *p = realloc(Channels, size_t(cap) * sizeof(tZidChannel *));
        if (!p) return -1;
        Channels = static_cast<tZidChannel **>(p);
        maxChannels = cap;
    }
    Channels[nChannels++] = channel;
    return 0;
}

int zidChannelClose(tZidChannel *channel)
{
    int rc;
    switch (channel->kind) {
    case ZidChan_SocketBlocking:
        zidSetBlockingMode(channel->descriptor, 0);
        rc = close(channel->descriptor);
        break;
    case ZidChan_Socket:
    case ZidChan_File:
        rc = close(channel->descriptor);
        break;
    default:
        return channel->kind;
    }
    channel->descriptor = -1;
    return rc;
}

void zidChannelRemove(tZidChannel *channel)
{
    for (int i = 0; i < nChannels; i++) {
        if (Channels[i] != channel) continue;
        if (channel->descriptor != -1) zidChannelClose(channel);
        free(channel);
        Channels[i] = Channels[--nChannels];
        Channels[nChannels] = nullptr;
        return;
    }
}

int zidChannelsFdset(fd_set *set)
{
    int highest = -1, n = 0;
    for (int i = 0; i < nChannels && n < 64; i++) {
        const tZidChannel *c = Channels[i];
        if (!c->active || c->descriptor < 0 || c->descriptor >= FD_SETSIZE) continue;
        if (FD_ISSET(c->descriptor, set)) continue;
        FD_SET(c->descriptor, set);
        n++;
        highest = std::max(highest, c->descriptor);
    }
    return highest;
}

void zidChannelsDispatch(const fd_set *set, double now)
{
    for (int i = 0; i < nChannels;) {
        tZidChannel *c = Channels[i];
        if (c->descriptor < 0 || c->descriptor >= FD_SETSIZE || !FD_ISSET(c->descriptor, set)) {
            i++;
            continue;
        }
        if (c->callback && c->callback(c) != 0) {
            zidChannelRemove(c); // the last channel moves into slot i: examine it next
            continue;
        }
        c->lastDispatch = now;
        i++;
    }
}

void zidChannelsCleanup(void)
{
    while (nChannels > 0) zidChannelRemove(Channels[nChannels - 1]);
    free(Channels);
    Channels = nullptr;
    maxChannels = 0;
}
