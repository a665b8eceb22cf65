// A block of consecutive ports that nothing listens on or is bound to, for tests whose program or
// module listens on a base port and the ones after it (the virtual bus: a base and three more), or
// binds a datagram socket to a port of its settings. Each port is found free for TCP and for UDP
// alike, on every address (a bus bound to 0.0.0.0 needs it free there): a test that checked only
// the kind it uses could be given a port another test's program holds for the other kind, and its
// peer's datagrams would then reach that program. The bases lie below the system's range of
// ephemeral ports, where a connection of another test running at the same time could otherwise
// take one of them as its local port. A block given out is claimed in a file all test processes
// of the user share (under a lock), so that tests running side by side are not given one block
// before the first one's program has bound it; the claim goes back when the test that took it
// ends (a block taken outside a test, in a suite's set-up, when its suite ends), and one left by
// a process that died lapses after a minute. A search that finds no block fails the test that
// asked, saying so: it never hands out a port of -1. A program outside the tests (a benchmark)
// defines VTX_FREEPORTS_OUTSIDE_TESTS before it includes this: its blocks go back when it exits.
#pragma once

#ifndef VTX_FREEPORTS_OUTSIDE_TESTS
#include <gtest/gtest.h>
#endif

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <netinet/in.h>
#include <set>
#include <stdexcept>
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

namespace freeports {

constexpr int First = 20000;        // the lowest base
constexpr int Block = 16;           // ports a block spans (a request takes at most that many)
constexpr std::time_t Lapse = 60;   // s: a dead process's claim, longer than a program takes to bind
constexpr std::time_t Longest = 3600; // s: a claim of a live process id (which may be another's now)

struct Claim {
    long long Time; // when it was made [s since the epoch]
    long long Pid;  // the test process that made it
};

// The claims of all test processes, "base time pid" lines, changed under the file's lock.
class Claims {
  public:
    Claims()
    {
        Path = (std::filesystem::temp_directory_path() / ("vantorix-test-ports-" + std::to_string(getuid())))
                   .string();
        Fd = open(Path.c_str(), O_RDWR | O_CREAT, 0600);
        if (Fd >= 0) flock(Fd, LOCK_EX);
        const std::time_t now = std::time(nullptr);
        if (FILE *f = Fd >= 0 ? std::fopen(Path.c_str(), "r") : nullptr) {
            int b = 0;
            long long t = 0, pid = 0;
            char line[128];
            while (std::fgets(line, sizeof line, f) != nullptr) {
                const int n = std::sscanf(line, "%d %lld %lld", &b, &t, &pid);
                if (n < 2) continue;
                const bool alive = n == 3 && pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
                if (now - t < (alive ? Longest : Lapse)) Map[b] = {t, n == 3 ? pid : 0};
            }
            std::fclose(f);
        }
    }
    ~Claims()
    {
        if (Fd < 0) return;
        if (Changed)
            if (FILE *f = std::fopen(Path.c_str(), "w")) {
                for (const auto &[b, c] : Map) std::fprintf(f, "%d %lld %lld\n", b, c.Time, c.Pid);
                std::fclose(f);
            }
        flock(Fd, LOCK_UN);
        close(Fd);
    }
    Claims(const Claims &) = delete;
    Claims &operator=(const Claims &) = delete;

    std::map<int, Claim> Map;
    bool Changed = false;

  private:
    std::string Path;
    int Fd = -1;
};

// The blocks this process claimed, those of the running test apart from those taken outside one.
struct Own {
    std::set<int> InTest, InSuite;
};
inline Own &own()
{
    static Own o;
    return o;
}

// Gives back the blocks of the set.
inline void giveBack(std::set<int> &bases)
{
    if (bases.empty()) return;
    Claims c;
    for (const int b : bases) {
        const auto it = c.Map.find(b);
        if (it != c.Map.end() && it->second.Pid == getpid()) {
            c.Map.erase(it);
            c.Changed = true;
        }
    }
    bases.clear();
}

#ifndef VTX_FREEPORTS_OUTSIDE_TESTS
// Gives a test's blocks back when it ends, a suite's when it ends.
class Releaser : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo &) override { giveBack(own().InTest); }
    void OnTestSuiteEnd(const testing::TestSuite &) override { giveBack(own().InSuite); }
    void OnTestProgramEnd(const testing::UnitTest &) override
    {
        giveBack(own().InTest);
        giveBack(own().InSuite);
    }
};
#endif

// Starts giving back this process's blocks as its tests end (once), or as it exits.
inline void giveBackLater()
{
#ifndef VTX_FREEPORTS_OUTSIDE_TESTS
    testing::UnitTest::GetInstance()->listeners().Append(new Releaser);
#else
    std::atexit([] { giveBack(own().InSuite); });
#endif
}

// Whether a test is running (a block taken outside one is given back when its suite ends).
inline bool inTest()
{
#ifndef VTX_FREEPORTS_OUTSIDE_TESTS
    return testing::UnitTest::GetInstance()->current_test_info() != nullptr;
#else
    return false;
#endif
}

} // namespace freeports

// The first port of n (at most 16) free ports; a test that finds none fails, saying why.
inline int freePortBlock(int n)
{
    using namespace freeports;
    static const bool listening = [] {
        giveBackLater();
        return true;
    }();
    (void)listening;
    if (n < 1 || n > Block) throw std::invalid_argument("freePortBlock: a block holds 1 to 16 ports");
    static unsigned counter = 0;
    static const int top = firstEphemeralPort() > First + 64 * Block ? firstEphemeralPort() : 65536;
    const int blocks = (top - First) / Block;

    Claims c;
    // Every block once, from a start of this process's and call's own, so that processes side by
    // side seldom try the same block first.
    const unsigned r = static_cast<unsigned>(getpid()) * 7919u + (counter++) * 104729u;
    int found = -1;
    for (int k = 0; k < blocks && found < 0; ++k) {
        const int base = First + static_cast<int>((r + static_cast<unsigned>(k)) % static_cast<unsigned>(blocks)) * Block;
        if (c.Map.count(base)) continue;
        bool ok = true;
        for (int i = 0; i < n && ok; ++i) ok = portIsFree(base + i);
        if (ok) found = base;
    }
    if (found < 0)
        throw std::runtime_error("freePortBlock: no block of " + std::to_string(n) + " free ports among the " +
                                 std::to_string(blocks) + " from " + std::to_string(First) + " (" +
                                 std::to_string(c.Map.size()) + " claimed by test processes)");
    c.Map[found] = {static_cast<long long>(std::time(nullptr)), static_cast<long long>(getpid())};
    c.Changed = true;
    (inTest() ? own().InTest : own().InSuite).insert(found);
    return found;
}

// A UDP port nothing is bound to on any address (so free on 127.0.0.2 as on 127.0.0.1).
inline int freeDatagramPort()
{
    return freePortBlock(1);
}
