// A UDP socket on a port of its own on the loopback address, standing for the far side of a
// link (the ADTF session, the ADAS platform) in the link tests and the benchmark.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The socket, its address (port as bound) in *a; -1 where it could not be made or bound.
inline int loopbackUdp(sockaddr_in *a)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return -1;
    *a = sockaddr_in{};
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t l = sizeof *a;
    if (bind(fd, reinterpret_cast<sockaddr *>(a), sizeof *a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(a), &l) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}
