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
#include <mutex>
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

// The broker port of this test process: chosen once, as the library reads it once.
inline int brokerPort()
{
    static int port = [] {
        int p = freeUdpPort();
        setenv("ZIDBROKERPORT", std::to_string(p).c_str(), 1);
        unsetenv("ZIDBROKERIP");
        zidBrokerPortForget(); // an earlier test may have read the default
        return p;
    }();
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

// Waits (bounded) until the broker answers; asking does not get in the way of its bind as
// probing its port would.
inline bool waitBrokerAnswers(int ms = 3000)
{
    sockaddr_in addr;
    zidBrokerAddr(&addr, INADDR_LOOPBACK);
    tZidSocket s = zidCreateUdpSocket(nullptr, nullptr, nullptr, 0);
    std::vector<uint8_t> buf(ZidMsgMaxSize);
    double end = ZidGetTime_ms() + ms;
    bool up = false;
    while (!up && ZidGetTime_ms() < end) up = zidGetBrokerNumVer(s, &addr, 20, buf.data()) > 0;
    close(s);
    return up;
}

inline pid_t startBroker()
{
    std::string port = std::to_string(brokerPort());
    const char *argv[] = {ZIDBROKERD_PATH, "-p", port.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, ZIDBROKERD_PATH, nullptr, nullptr, const_cast<char **>(argv), environ) !=
        0)
        return 0;
    if (!waitBrokerAnswers()) ADD_FAILURE() << "zidbrokerd does not answer";
    return pid;
}

inline void stopBroker(pid_t pid)
{
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    waitPortFree();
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
    bool CycleUntil(F pred, int ms = 3000)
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
        if (ZidClientFindServer(&info, "VtxTest", zids.AnchorPort, 3000) != 1) {
            ADD_FAILURE() << "server not found through the broker";
            return nullptr;
        }
        int ids[ZidsMaxClients];
        int before = ZidsGetClientList(ids);
        int err = 0;
        tZidClient *c = ZidClientConnect(ntohl(info.third), info.port, identity, props, mask,
                                         version, 3000, &err);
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
        if (ZidClientWaitFor(c, ZidMsg_Confirm, 3000) != 1) return false;
        return CycleUntil([&] { return ZidsClientStatus(id) == ZidStatus_UpReady; });
    }
};

} // namespace zidstest
