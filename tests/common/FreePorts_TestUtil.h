// A block of consecutive TCP (or UDP) ports that nothing listens on or is bound to, for tests whose
// program or module listens on a base port and the ones after it (the virtual bus: a base and
// three more), or binds a datagram socket to a port of its settings. Each call tries other bases, drawn from the process id and a counter, so that tests
// running side by side take blocks of their own; the bases lie below the system's range of
// ephemeral ports, where a connection of another test running at the same time could otherwise
// take one of them as its local port, and each port is tried on every address, since a bus bound
// to 0.0.0.0 needs it free there.
#pragma once

#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The lowest ephemeral port of the system (32768 where it cannot be read).
inline int firstEphemeralPort()
{
    int lo = 32768, hi = 0;
    if (FILE *f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(f, "%d %d", &lo, &hi) != 2) lo = 32768;
        std::fclose(f);
    }
    return lo;
}

// The first port of n free ports of the socket type, or -1 when none was found.
inline int freePortBlock(int n, int type = SOCK_STREAM)
{
    static unsigned counter = 0;
    static const int top = firstEphemeralPort() > 20000 + 64 * 16 ? firstEphemeralPort() : 65536;
    const unsigned blocks = static_cast<unsigned>((top - 20000) / 16);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const unsigned r = static_cast<unsigned>(getpid()) * 7919u + (counter++) * 104729u;
        const int base = 20000 + static_cast<int>(r % blocks) * 16;
        bool ok = true;
        int fds[16];
        int nfd = 0;
        for (int i = 0; i < n && i < 16 && ok; ++i) {
            const int fd = socket(AF_INET, type, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(base + i));
            a.sin_addr.s_addr = htonl(INADDR_ANY);
            ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
            if (fd >= 0) fds[nfd++] = fd;
        }
        for (int i = 0; i < nfd; ++i) close(fds[i]);
        if (ok) return base;
    }
    return -1;
}

// A UDP port nothing is bound to on any address (so free on 127.0.0.2 as on 127.0.0.1), or -1.
inline int freeDatagramPort()
{
    return freePortBlock(1, SOCK_DGRAM);
}
