// A block of consecutive ports that nothing listens on or is bound to, for tests whose program or
// module listens on a base port and the ones after it (the virtual bus: a base and three more), or
// binds a datagram socket to a port of its settings. Each port is found free for TCP and for UDP
// alike, on every address (a bus bound to 0.0.0.0 needs it free there): a test that checked only
// the kind it uses could be given a port another test's program holds for the other kind, and its
// peer's datagrams would then reach that program. The bases lie below the system's range of
// ephemeral ports, where a connection of another test running at the same time could otherwise
// take one of them as its local port. A block given out is claimed for a minute in a file all
// test processes of the user share (under a lock), so that tests running side by side are not
// given one block before the first one's program has bound it.
#pragma once

#include <arpa/inet.h>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <netinet/in.h>
#include <string>
#include <sys/file.h>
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

// Whether nothing is bound to the port, for TCP nor for UDP.
inline bool portIsFree(int port)
{
    for (const int type : {SOCK_STREAM, SOCK_DGRAM}) {
        const int fd = socket(AF_INET, type, 0);
        if (fd < 0) return false;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        const bool bound = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        close(fd);
        if (!bound) return false;
    }
    return true;
}

// The first port of n (at most 16) free ports, or -1 when none was found.
inline int freePortBlock(int n)
{
    static unsigned counter = 0;
    static const int top = firstEphemeralPort() > 20000 + 64 * 16 ? firstEphemeralPort() : 65536;
    const unsigned blocks = static_cast<unsigned>((top - 20000) / 16);
    constexpr std::time_t claimedFor = 60; // s: longer than any test takes to bind what it was given

    // The claims of all test processes: "base time" lines, read and rewritten under the lock.
    const std::string claims =
        (std::filesystem::temp_directory_path() / ("vantorix-test-ports-" + std::to_string(getuid()))).string();
    const int lock = open(claims.c_str(), O_RDWR | O_CREAT, 0600);
    if (lock >= 0) flock(lock, LOCK_EX);
    std::map<int, long long> claimed;
    const std::time_t now = std::time(nullptr);
    if (FILE *f = lock >= 0 ? std::fopen(claims.c_str(), "r") : nullptr) {
        int b = 0;
        long long t = 0;
        while (std::fscanf(f, "%d %lld", &b, &t) == 2)
            if (now - t < claimedFor) claimed[b] = t;
        std::fclose(f);
    }

    int found = -1;
    for (int attempt = 0; attempt < 200 && found < 0; ++attempt) {
        const unsigned r = static_cast<unsigned>(getpid()) * 7919u + (counter++) * 104729u;
        const int base = 20000 + static_cast<int>(r % blocks) * 16;
        if (claimed.count(base)) continue;
        bool ok = true;
        for (int i = 0; i < n && i < 16 && ok; ++i) ok = portIsFree(base + i);
        if (ok) found = base;
    }

    if (lock >= 0) {
        if (found > 0) {
            claimed[found] = now;
            if (FILE *f = std::fopen(claims.c_str(), "w")) {
                for (const auto &[b, t] : claimed) std::fprintf(f, "%d %lld\n", b, t);
                std::fclose(f);
            }
        }
        flock(lock, LOCK_UN);
        close(lock);
    }
    return found;
}

// A UDP port nothing is bound to on any address (so free on 127.0.0.2 as on 127.0.0.1), or -1.
inline int freeDatagramPort()
{
    return freePortBlock(1);
}
