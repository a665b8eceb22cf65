// The ADTF coupling's status seen by a GUI: a real zidbrokerd on loopback, "vantorix -configext
// ADTF ADTFLoop" with the ZID server on in a copy of the example project, the session stand-in
// tests/cosim/adtf/adtf_peer.py, and a client of the ZID client library as the GUI on
// application channel 2. The GUI receives "ADTFstat" (16 bytes: the text, the status, seven zero
// bytes) at once on each change and every 5 s while nothing changes; its "adtfStop" switches the
// coupling off, which the next message says. Every wait is a bounded poll.
#include "tests/zid/ZidsTestUtil.h"

#include "tests/app/ExampleRun_TestUtil.h"
#include "tests/app/Project_TestUtil.h"
#include "tests/cosim/adtf/ExampleOnPorts_TestUtil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct tStat {
    int status;
    double at; // ms, the GUI's clock
};

// The children end with the test, whichever way it ends; the copy goes with them.
struct tEnd {
    std::vector<pid_t> pids;
    pid_t broker = -1;
    fs::path dir;
    bool done = false;
    void operator()()
    {
        if (done) return;
        done = true;
        for (pid_t p : pids)
            if (p > 0) {
                kill(p, SIGKILL);
                waitpid(p, nullptr, 0);
            }
        zidstest::stopBroker(broker);
    }
    ~tEnd()
    {
        (*this)();
        fs::remove_all(dir);
    }
};

TEST(ADTFGui, StatusOnChangeAndEveryFiveSecondsAndStop)
{
    int base = 0;
    const fs::path dir = adtfExampleCopy("vtx-adtfgui", &base);
    ASSERT_FALSE(dir.empty());
    const fs::path project = dir / "Project";
    // Long enough to watch the status while the test run simulates.
    ASSERT_TRUE(
        replaceInProjectFile("Data/TestRun/ADTFLoop", "TStop = 4\n", "TStop = 600\n")(project));
    zidstest::brokerPort();
    const pid_t broker = zidstest::startBroker();
    ASSERT_GT(broker, 0);
    tEnd cleanup{{}, broker, dir};
    const pid_t peer = adtfStartPeer(dir, base);
    cleanup.pids.push_back(peer);
    ASSERT_TRUE(loopproc::listening(base, 10000)) << slurpFile(dir / "peer.out");
    const pid_t prog = fork();
    if (prog == 0) {
        if (chdir(project.c_str()) != 0) _exit(90);
        if (!freopen((dir / "stdout").c_str(), "w", stdout) ||
            !freopen((dir / "stdout").c_str(), "a", stderr))
            _exit(91);
        setenv("VK_HOME", dir.c_str(), 1);
        execl(VANTORIX_PATH, VANTORIX_PATH, "-hostdir", "H", "-configext", "ADTF", "ADTFLoop",
              static_cast<char *>(nullptr));
        _exit(92);
    }
    cleanup.pids.push_back(prog);

    tZidAnnounce server;
    bool found = false;
    for (const double end = ZidGetTime_ms() + 20000; !found && ZidGetTime_ms() < end;)
        found = ZidClientFindServer(&server, nullptr, 0, 250) == 1;
    ASSERT_TRUE(found) << slurpFile(dir / "stdout");
    int err = 0;
    tZidClient *c = ZidClientConnect(ntohl(server.third), server.port, "ADTF GUI", nullptr,
                                     (1u << 2), 0, 5000, &err);
    ASSERT_TRUE(c) << ZidStrError(err);

    std::vector<tStat> stats;
    bool wellFormed = true;
    auto take = [&](double ms) {
        for (const double end = ZidGetTime_ms() + ms; ZidGetTime_ms() < end;) {
            if (ZidClientWaitAppMsg(c, 50) != 1) continue;
            int ch, len;
            unsigned char buf[1 << 12];
            while (ZidClientGetAppMsg(c, &ch, buf, int(sizeof buf), &len) > 0) {
                if (ch != 2 || len < 8 || std::memcmp(buf, "ADTFstat", 8) != 0) continue;
                wellFormed =
                    wellFormed && len == 16 && std::memcmp(buf + 9, "\0\0\0\0\0\0\0", 7) == 0;
                stats.push_back({buf[8], ZidGetTime_ms()});
            }
        }
    };
    // 12 s: the test run (under a second) and the idle time after it, connected throughout.
    take(12000);
    const char stop[] = "adtfStop";
    ASSERT_EQ(ZidClientSendAppMsg(c, 2, stop, int(sizeof stop - 1)), 0)
        << stats.size() << " status messages\n"
        << slurpFile(dir / "stdout");
    const double stopAt = ZidGetTime_ms();
    const size_t beforeStop = stats.size();
    take(1500);
    ZidClientClose(c, 1);
    cleanup();

    EXPECT_TRUE(wellFormed);
    // While connected (2): one message every 5 s, none in between.
    std::vector<double> connected;
    for (size_t i = 0; i < beforeStop; i++)
        if (stats[i].status == 2) connected.push_back(stats[i].at);
    ASSERT_GE(connected.size(), 2u) << slurpFile(dir / "peer.log");
    for (size_t i = 1; i < connected.size(); i++) {
        EXPECT_GT(connected[i] - connected[i - 1], 4500.0) << i;
        EXPECT_LT(connected[i] - connected[i - 1], 6500.0) << i;
    }
    // The stop is answered at once with "not connected" (4).
    ASSERT_GT(stats.size(), beforeStop);
    EXPECT_EQ(stats[beforeStop].status, 4);
    EXPECT_LT(stats[beforeStop].at - stopAt, 1000.0);
}

} // namespace
