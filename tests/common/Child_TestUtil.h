// A bounded child process for tests of calls that might never return (a read that loops, an
// open that waits): the call runs in a forked child with a CPU-time limit and an alarm, so that
// such a call fails its test instead of holding up the run.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <grp.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Sanitizer builds run several times slower: their children get that much more CPU time.
// (g++ defines the first macro, clang answers the feature test.)
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VTX_CHILD_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(VTX_CHILD_SANITIZED)
constexpr int ChildCpuFactor = 10;
#else
constexpr int ChildCpuFactor = 1;
#endif

// Runs fn in a child process that may use cpuSeconds of CPU time, and returns what fn returned.
// A child that works longer ends with "(more than N s of CPU time)", one that waits is ended after
// ten seconds (three times its CPU time when that is longer) with "(blocked)": a call that would
// never return fails its test instead of holding up the run. fn must not touch the parent's test
// state (the child ends with _exit).
inline std::string inChild(int cpuSeconds, const std::function<std::string()> &fn)
{
    int fds[2];
    if (pipe(fds) != 0) return "(no pipe)";
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) return "(no fork)";
    if (pid == 0) {
        close(fds[0]);
        const rlim_t limit = (rlim_t)cpuSeconds * ChildCpuFactor;
        struct rlimit cpu = {limit, limit + 1};
        setrlimit(RLIMIT_CPU, &cpu);
        alarm(limit < 4 ? 10 : 3 * (unsigned)limit); // wall time, for a loaded machine
        std::string out = fn();
        for (size_t done = 0; done < out.size();) {
            ssize_t w = write(fds[1], out.data() + done, out.size() - done);
            if (w <= 0) _exit(3);
            done += (size_t)w;
        }
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buf[65536];
    for (ssize_t r; (r = read(fds[0], buf, sizeof buf)) != 0;) {
        if (r > 0)
            out.append(buf, (size_t)r);
        else if (errno != EINTR)
            break;
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        if (sig == SIGXCPU) return "(more than " + std::to_string(cpuSeconds) + " s of CPU time)";
        if (sig == SIGALRM) return "(blocked)";
        return "(ended by signal " + std::to_string(sig) + ")";
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "(child failed)";
    return out;
}

// ---- a child under a user's limits ----

// The address space this process maps now [bytes], 0 unknown.
inline unsigned long long childAddressSpace()
{
    FILE *f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return 0;
    unsigned long long kb = 0;
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::strncmp(line, "VmSize:", 7) == 0) kb = std::strtoull(line + 7, nullptr, 10);
    std::fclose(f);
    return kb * 1024;
}

// Limits the address space of this process (ulimit -v) to what it maps now and mb more: false
// when it cannot.
inline bool childLimitAddressSpace(double mb)
{
    const unsigned long long now = childAddressSpace();
    const rlim_t lim = static_cast<rlim_t>(now + mb * 1024 * 1024);
    const struct rlimit r = {lim, lim};
    return now > 0 && setrlimit(RLIMIT_AS, &r) == 0;
}

// Bounds this process (a child) to n processes and threads of its user (ulimit -u), counting
// itself: n = 1 lets it start none. The limit does not bind root, so a child of root first takes
// a user of its own that runs nothing else (a throw-away id); an ordinary user's other processes
// count as well, so that only n = 1 means the same for both. False when it cannot.
inline bool childLimitTasks(int n)
{
    if (geteuid() == 0) {
        const uid_t id = 2000000000u + static_cast<uid_t>(getpid());
        if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0) return false;
    } else if (n != 1) {
        return false;
    }
    const struct rlimit r = {static_cast<rlim_t>(n), static_cast<rlim_t>(n)};
    return setrlimit(RLIMIT_NPROC, &r) == 0;
}

// Whether a child can be bounded to n tasks (the reason it cannot in *why).
inline bool childCanLimitTasks(int n, std::string *why)
{
    const std::string r = inChild(2, [n] { return childLimitTasks(n) ? "yes" : "no"; });
    if (r == "yes") return true;
    *why = geteuid() == 0 ? "running as root without the right to take another user id, whom a "
                            "limit on the user's tasks does not bind"
                          : "an ordinary user's limit on its tasks counts its other processes too";
    return false;
}

// Death tests of the threadsafe style run the test program afresh for their statement: a child
// that starts from nothing (a library loaded there for the first time, as the program loads it),
// where a forked copy has what earlier tests left. The style is set for the scope of one test.
class FreshChildProcess {
    std::string Style = GTEST_FLAG_GET(death_test_style);

  public:
    FreshChildProcess() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    ~FreshChildProcess() { GTEST_FLAG_SET(death_test_style, Style); }
    FreshChildProcess(const FreshChildProcess &) = delete;
    FreshChildProcess &operator=(const FreshChildProcess &) = delete;
};

// The sanitizer's shadow memory takes terabytes of address space: no limit on it leaves room.
#define SKIP_ADDRESS_LIMIT_UNDER_SANITIZERS()                                                      \
    if (ChildCpuFactor > 1)                                                                        \
    GTEST_SKIP() << "the address sanitizer maps terabytes of shadow memory: no address-space "     \
                    "limit leaves it room"
