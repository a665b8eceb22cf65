// Test harness of the ZID server: a real zidbrokerd on a free loopback port, the server in this
// process with a captured log, and helpers that run cycles (ZidsPoll) until a condition holds
// or a bounded time has passed.
#pragma once

#include "zid/ZidBroker.h"
#include "zid/ZidClient.h"
#include "zid/Zids.h"
#include "zid/Zids_Internal.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdarg>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace zidstest {

inline std::mutex g_logMx;
inline std::vector<std::string> g_log;

inline void captureLog(const char *fmt, ...)
{
    char line[2048];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    std::lock_guard<std::mutex> lock(g_logMx);
    g_log.emplace_back(line);
}

inline bool logHas(const std::string &text)
{
    std::lock_guard<std::mutex> lock(g_logMx);
    for (auto &l : g_log)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

inline std::string logText()
{
    std::lock_guard<std::mutex> lock(g_logMx);
    std::string all;
    for (auto &l : g_log) all += l;
    return all;
}

// A UDP port on loopback that nobody holds right now.
inline int freeUdpPort()
{
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

// Makes p the broker port of this process and of the children it starts from now on.
inline void setBrokerPort(int p)
{
    setenv("ZIDBROKERPORT", std::to_string(p).c_str(), 1);
    unsetenv("ZIDBROKERIP");
    zidBrokerPortForget(); // the library reads the port once
}

inline int &brokerPortSlot()
{
    static int port = 0;
    return port;
}

// The broker port of this test process: chosen once, and anew only when startBroker finds it
// taken.
inline int brokerPort()
{
    int &port = brokerPortSlot();
    if (port == 0) setBrokerPort(port = freeUdpPort());
    return port;
}

// Waits (bounded) until the broker port is free.
inline bool waitPortFree(int ms = 3000)
{
    double end = ZidGetTime_ms() + ms;
    while (zidLocalBrokerRunning(brokerPort()) != 0)
        if (ZidGetTime_ms() > end) return false;
    return true;
}

// The first line a child writes to fd, or "" when it writes none within ms.
inline std::string firstLine(int fd, int ms)
{
    std::string line;
    const double end = ZidGetTime_ms() + ms;
    char ch = 0;
    while (ZidGetTime_ms() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        if (read(fd, &ch, 1) != 1 || ch == '\n') break;
        line += ch;
    }
    return line;
}

// Starts zidbrokerd on the broker port and returns once it listens there. A port found free can
// be taken by another process before the broker binds it: then the broker fails, and the next
// attempt takes a new port, which the process's port follows. Only the broker's own report of
// its bind counts; an answer on the port could come from another test's broker.
inline pid_t startBroker()
{
    for (int attempt = 0; attempt < 20; attempt++) {
        const std::string port = std::to_string(brokerPort());
        const char *argv[] = {ZIDBROKERD_PATH, "-p", port.c_str(), nullptr};
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) break;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        pid_t pid = 0;
        const int rc =
            posix_spawn(&pid, ZIDBROKERD_PATH, &fa, nullptr, const_cast<char **>(argv), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(out[1]);
        const std::string line = rc == 0 ? firstLine(out[0], 10000) : "";
        close(out[0]);
        if (rc != 0) break;
        if (line == "zidbrokerd: listening on 127.0.0.1:" + port) return pid;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        setBrokerPort(brokerPortSlot() = freeUdpPort());
    }
    ADD_FAILURE() << "zidbrokerd does not start";
    return 0;
}

inline void stopBroker(pid_t pid)
{
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    waitPortFree();
}

// Waits at most ms for application messages of the client and hands each to take (channel,
// bytes, length); false when none came.
inline bool takeAppMsgs(tZidClient *c, int ms, const std::function<void(int, const unsigned char *, int)> &take)
{
    if (ZidClientWaitAppMsg(c, ms) != 1) return false;
    int ch, len;
    unsigned char buf[1 << 15];
    while (ZidClientGetAppMsg(c, &ch, buf, int(sizeof buf), &len) != 0) take(ch, buf, len);
    return true;
}

// A server in this process beside a broker of its own.
class ZidsServer : public ::testing::Test {
  protected:
    pid_t broker = 0;
    // Application time [s]; away from 0, where a last update time below 0 counts as none.
    double t = 1.0;
    std::vector<tZidClient *> clients; // closed at the end

    // Server arguments; a test may change them before StartServer.
    int maxClients = 32, maxBacklog = 10;
    uint32_t admMask = 1u << 2;
    double maxFreq = 1000.0;

    void SetUp() override
    {
        brokerPort();
        {
            std::lock_guard<std::mutex> lock(g_logMx);
            g_log.clear();
        }
        broker = startBroker();
        ASSERT_GT(broker, 0);
    }

    void StartServer()
    {
        ZidSetLogger(captureLog);
        ASSERT_EQ(ZidsInit(maxClients, maxBacklog, int(admMask), maxFreq), 0);
        ZidSetLogger(captureLog);
        ZidsSetInfo("VtxTest", "1.0", "testing");
    }

    void TearDown() override
    {
        for (tZidClient *c : clients) ZidClientClose(c, 1);
        clients.clear();
        ZidsExit();
        stopBroker(broker);
    }

    // One cycle: ZidsPoll at the application time, which then advances by 1 ms.
    void Cycle()
    {
        ZidsPoll(t);
        t += 0.001;
    }

    // Runs cycles (waiting for I/O work in between, at most 1 ms) until pred holds; false when
    // it still does not after ms milliseconds.
    template <typename F>
    bool CycleUntil(F pred, int ms = 10000)
    {
        double end = ZidGetTime_ms() + ms;
        for (;;) {
            Cycle();
            if (pred()) return true;
            if (ZidGetTime_ms() > end) return false;
            ZidsWaitIO(1);
        }
    }

    // Finds the server through the broker and connects; the server has seen it when this
    // returns.
    tZidClient *Connect(const char *identity = nullptr, const tZidPropertySet *props = nullptr,
                        uint32_t mask = 1u << 2, int version = 0)
    {
        tZidAnnounce info;
        if (ZidClientFindServer(&info, "VtxTest", zids.AnchorPort, 10000) != 1) {
            ADD_FAILURE() << "server not found through the broker";
            return nullptr;
        }
        int ids[ZidsMaxClients];
        int before = ZidsGetClientList(ids);
        int err = 0;
        tZidClient *c = ZidClientConnect(ntohl(info.third), info.port, identity, props, mask,
                                         version, 10000, &err);
        if (!c) {
            ADD_FAILURE() << "connect failed: " << ZidStrError(err);
            return nullptr;
        }
        clients.push_back(c);
        EXPECT_TRUE(CycleUntil([&] { return ZidsGetClientList(ids) > before; }));
        return c;
    }

    // The server-side id of the client connected last.
    int LastId()
    {
        int ids[ZidsMaxClients];
        int n = ZidsGetClientList(ids);
        int best = 0;
        for (int i = 0; i < n; i++) best = std::max(best, ids[i]);
        return best;
    }

    void Forget(tZidClient *c)
    {
        clients.erase(std::remove(clients.begin(), clients.end(), c), clients.end());
    }

    // Subscribes and waits until data flows (server status "up (ready)").
    bool Subscribe(tZidClient *c, int id, std::vector<const char *> names, int period_ms,
                   const double *freq = nullptr, int appTime = 1, int queueLen = 1)
    {
        if (ZidClientSubscribe(c, names.data(), int(names.size()), period_ms, queueLen, freq,
                               appTime) != 0)
            return false;
        if (ZidClientWaitFor(c, ZidMsg_Confirm, 10000) != 1) return false;
        return CycleUntil([&] { return ZidsClientStatus(id) == ZidStatus_UpReady; });
    }
};

} // namespace zidstest
