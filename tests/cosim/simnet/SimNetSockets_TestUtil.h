// Datagram sockets on loopback for the distributed simulation's tests: an address, and a socket
// bound to one as a peer, a stranger or a probe would use it.
#pragma once

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The IPv4 address ip (dotted) with port.
inline sockaddr_in ipv4(const char *ip, int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

// A datagram socket bound to ip and port (port 0: any), with SO_REUSEADDR where reuse is set;
// -1 where the address cannot be bound.
inline int boundDatagramSocket(const char *ip, int port, bool reuse = false)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int one = 1;
    if (reuse) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in a = ipv4(ip, port);
    if (bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}
