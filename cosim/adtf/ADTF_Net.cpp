// ADTF stream transport over POSIX sockets: non-blocking UDP and TCP sockets, the connect wait
// bounded by select, datagrams from other senders than the peer told apart, the TCP byte stream
// handed to the message assembly. Main thread; nothing here allocates per cycle.
#include "cosim/adtf/ADTF_Net.h"

#include "core/rt/Log.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int setNonBlocking(int fd)
{
    // The flags are read first and O_NONBLOCK added to them, since F_SETFL replaces the whole set.
    int flags = fcntl(fd, F_GETFL, 0);
    return flags < 0 ? -1 : fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

} // namespace

int ADTF_UDPCreateRecvSocket(const char *bindAddr, uint16_t port, int *sock)
{
    *sock = -1;
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        LogErrF(1, "ADTF: ERROR opening socket (%d)", -1);
        return -1;
    }
    if (setNonBlocking(fd) != 0) {
        LogWarnF(1, "ADTF: Failed to configure socket: %d", errno);
        close(fd);
        return -1;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    // inet_pton takes dotted IPv4 addresses only, so a host name such as "localhost" is refused
    // here. Without an address INADDR_ANY from above stands and datagrams arrive on every
    // interface.
    if (bindAddr != nullptr && bindAddr[0] != '\0' && inet_pton(AF_INET, bindAddr, &a.sin_addr) != 1) {
        LogErrF(1, "ADTF: Not a valid Host URL: %s", bindAddr);
        close(fd);
        return -1;
    }
    // A failed bind, for instance on a port already taken, is not logged here; the caller learns
    // of it by the -1 alone. *sock is set only after the bind, so it never names a closed
    // descriptor.
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    *sock = fd;
    return 0;
}

int ADTF_UDPCreateSendSocket(const char *host, uint16_t port, struct sockaddr_in *addr, int *sock)
{
    *sock = -1;
    addrinfo hints{}, *res = nullptr;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0 || res == nullptr) {
        LogErrF(1, "ADTF: Unknown server name %s", host);
        return -1;
    }
    // The first address found is used. The hints ask for AF_INET, so ai_addr is a sockaddr_in and
    // the copy has the right size; it must be made before freeaddrinfo releases the list.
    std::memcpy(addr, res->ai_addr, sizeof *addr);
    freeaddrinfo(res);
    // No service was given to getaddrinfo, so the port is put in here, in network byte order.
    addr->sin_port = htons(port);
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        LogErrF(1, "ADTF: ERROR opening socket");
        return -1;
    }
    *sock = fd;
    return 0;
}

int ADTF_TCPConnect(const char *host, uint16_t port, long sec, long usec, int *sock)
{
    *sock = -1;
    char service[8];
    std::snprintf(service, sizeof service, "%hu", port);
    addrinfo hints{}, *res = nullptr;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    if (int rc = getaddrinfo(host, service, &hints, &res); rc != 0) {
        LogErrF(1, "ADTF: Failed to get addrinfo: %s", gai_strerror(rc));
        return -1;
    }
    // The addresses are tried in turn until one connects. Each gets the full wait, so two silent
    // addresses can take twice sec + usec.
    for (addrinfo *ai = res; ai != nullptr && *sock < 0; ai = ai->ai_next) {
        int fd = socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
        if (fd < 0) continue;
        bool ok = setNonBlocking(fd) == 0;
        if (ok && connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
            // On a non-blocking socket EINPROGRESS means that the connect is under way; any other
            // error ends the attempt for this address.
            ok = errno == EINPROGRESS;
            if (ok) {
                fd_set w;
                FD_ZERO(&w);
                FD_SET(fd, &w);
                // Built anew for each address, because select may change the time it is given.
                timeval tv{sec, usec};
                int err = 0;
                socklen_t len = sizeof err;
                // Writable only means that the attempt has ended, also when it was refused.
                // SO_ERROR tells which, so both must be asked; a timeout makes select return 0 and
                // fails the first test.
                ok = select(fd + 1, nullptr, &w, nullptr, &tv) == 1 &&
                     getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
            }
        }
        if (!ok) {
            close(fd);
            continue;
        }
        // Without TCP_NODELAY the system may hold back small messages to join them with later
        // ones, which would delay them.
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        *sock = fd;
    }
    freeaddrinfo(res);
    return *sock >= 0 ? 0 : -1;
}

int ADTF_UDPReceive(int sock, unsigned char *buf, struct sockaddr_in *from)
{
    *from = sockaddr_in{};
    socklen_t len = sizeof *from;
    ssize_t n = recvfrom(sock, buf, ADTF_MaxMessage, MSG_DONTWAIT,
                         reinterpret_cast<sockaddr *>(from), &len);
    // An empty queue and a real socket error both come back as -1; errno is not looked at here.
    return n < 0 ? -1 : static_cast<int>(n);
}

int ADTF_UDPIsPeer(const struct sockaddr_in *from, const struct sockaddr_in *peer)
{
    // Both sides are in network byte order, so they can be compared without conversion.
    return from->sin_addr.s_addr == peer->sin_addr.s_addr && from->sin_port == peer->sin_port;
}

int ADTF_TCPReceive(int sock, tADTF_TcpAsm *a)
{
    for (;;) {
        // At most the rest of the current header or payload is asked for, never bytes of the next
        // message, which wait in the socket. When a whole message still stands in the buffer
        // nothing is wanted, recv is skipped and the scan reports that message again.
        const uint32_t want = ADTF_TcpWant(a);
        ssize_t n = want > 0 ? recv(sock, a->buf + a->fill, want, MSG_DONTWAIT) : 0;
        // recv gives 0 at the end of the connection, but also when asked for 0 bytes, hence the
        // test of want.
        if (want > 0 && n == 0) return -2;
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
            if (errno == EINTR) continue;
            LogWarnF(0, "ADTF: Failed to receive data from socket: %d", errno);
            return -1;
        }
        a->fill += static_cast<uint32_t>(n);
        if (int len = ADTF_TcpScan(a); len > 0) return len;
        // A short read means that the socket is empty for now. A full one goes round again, since
        // after a header the payload may already be waiting.
        if (static_cast<uint32_t>(n) < want) return 0;
    }
}

int ADTF_UDPSend(int sock, const struct sockaddr_in *addr, const unsigned char *buf, uint32_t n)
{
    ssize_t r = sendto(sock, buf, n, 0, reinterpret_cast<const sockaddr *>(addr), sizeof *addr);
    return r < 0 ? -1 : 0;
}

int ADTF_TCPSend(int sock, const unsigned char *buf, uint32_t n)
{
    uint32_t done = 0;
    while (done < n) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would end the process.
        ssize_t r = send(sock, buf + done, n - done, MSG_NOSIGNAL);
        if (r < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                fd_set w;
                FD_ZERO(&w);
                FD_SET(sock, &w);
                timeval tv{1, 0};
                // A full send buffer is waited on for up to one second, then the send is given up.
                // Part of the message may have gone out by then, so after -1 the byte stream can
                // stand in the middle of a message.
                if (select(sock + 1, nullptr, &w, nullptr, &tv) == 1) continue;
            }
            return -1;
        }
        done += static_cast<uint32_t>(r);
    }
    return 0;
}
