// A block of consecutive TCP ports on the loopback address that nothing listens on, for tests
// whose program or module listens on a base port and the ones after it (the virtual bus: a
// base and three more). Each call tries other bases, drawn from the process id and a counter,
// so that tests running side by side take blocks of their own.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The first port of n free ports, or -1 when none was found.
inline int freePortBlock(int n)
{
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 200; ++attempt) {
        const unsigned r = static_cast<unsigned>(getpid()) * 7919u + (counter++) * 104729u;
        const int base = 20000 + static_cast<int>(r % 8000u) * 4;
        bool ok = true;
        int fds[16];
        int nfd = 0;
        for (int i = 0; i < n && i < 16 && ok; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(base + i));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
            if (fd >= 0) fds[nfd++] = fd;
        }
        for (int i = 0; i < nfd; ++i) close(fds[i]);
        if (ok) return base;
    }
    return -1;
}
