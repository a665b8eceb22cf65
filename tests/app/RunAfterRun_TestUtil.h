// Test runs one after the other in one program over ZID, for the tests that compare each run
// with a fresh program's run of it: a real zidbrokerd on loopback, the program in a temporary
// copy of the example project (every cycle stored), a client of the ZID client library that
// starts each run with "simstart" and waits for its end, and the comparison of two result files
// value for value. Every wait is a bounded poll.
#pragma once

#include "tests/zid/ZidsTestUtil.h"

#include "tests/app/Erg_TestUtil.h"
#include "tests/app/ExampleRun_TestUtil.h"
#include "tests/app/Project_TestUtil.h"
#include "tests/app/ZidGuiDemo_TestUtil.h"
#include "tests/common/Child_TestUtil.h"
#include "tests/common/FreePorts_TestUtil.h"
#include "tests/common/LoopProc_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <set>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace rerun {

namespace fs = std::filesystem;

using tPrepare = std::function<bool(const fs::path &)>;

inline uint32_t be32(const unsigned char *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// A channel-2 command: the tag padded to 8 bytes, then the payload.
inline std::vector<char> command(const char *tag, const std::vector<char> &payload)
{
    std::vector<char> m(8, 0);
    memcpy(m.data(), tag, strnlen(tag, 8));
    m.insert(m.end(), payload.begin(), payload.end());
    return m;
}

// simstart: the test run with its results in the output subfolder sub, stored from the start.
inline std::vector<char> simstart(const std::string &sub, const std::string &testRun)
{
    std::vector<char> m = command("simstart", {2, 0, 0, 0, 0, 0, 0, 0});
    for (const std::string &t : {sub, std::string("e2e"), testRun, std::string(), std::string(), std::string()}) {
        m.insert(m.end(), t.begin(), t.end());
        m.push_back(0);
    }
    return m;
}

class Session;

// A GUI's part in the runs of a session, on the session's client: Begin once the program is found
// (before its first run), During once a run's start is sent, After once it is back at Idle; each
// false when its part failed (the session then ends with a failure).
struct tGuiPart {
    std::function<bool(Session &)> Begin;
    std::function<bool(Session &, size_t run)> During, After;
};

// One program over ZID in a copy of the example project (prepare, when given, changes the copy
// first): runs test runs one after the other and reads back the result of each.
class Session {
  public:
    Session(const char *prefix, const tPrepare &prepare)
    {
        Dir = copyExampleProject(prefix);
        if (Dir.empty()) return;
        Project = Dir / "Project";
        Ready = storeEveryCycle(Project) && (!prepare || prepare(Project));
        // A startup file without a test run: the program waits for its client.
        std::ofstream(Project / "Data" / "Config" / "RerunStartup") << "#INFOFILE1.1 - Do not remove this line!\n"
                                                                      << "FileIdent = Vantorix-Startup 1\n";
    }
    ~Session()
    {
        if (C) ZidClientClose(C, 1);
        for (pid_t p : {Prog, Peer})
            if (p > 0) {
                kill(p, SIGKILL);
                waitpid(p, nullptr, 0);
            }
        if (ProgFd >= 0) close(ProgFd);
        zidstest::stopBroker(Broker);
        if (!Dir.empty()) fs::remove_all(Dir);
    }

    // The test runs in one program started with options: the result of each, in order (fewer
    // when one did not end, with a failure; an empty one for a run of failing, whose start fails
    // and stores nothing). The first is started once the program has idled idleMs after it was
    // found at the broker.
    std::vector<ErgResult> run(const std::vector<std::string> &testRuns, const std::vector<std::string> &options,
                               int idleMs = 0, const tGuiPart *gui = nullptr,
                               const std::set<std::string> &failing = {})
    {
        std::vector<ErgResult> out;
        if (!Ready) {
            ADD_FAILURE() << "the copy of the project could not be prepared";
            return out;
        }
        if (!start(options, testRuns) || !connect()) return out;
        if (idleMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(idleMs));
        if (gui && gui->Begin && !gui->Begin(*this)) {
            ADD_FAILURE() << "the GUI's start failed\n" << diag();
            return out;
        }
        for (size_t k = 0; k < testRuns.size(); k++) {
            const std::string sub = "run" + std::to_string(k);
            Ss3.clear();
            send(simstart(sub, testRuns[k]));
            if (gui && gui->During && !gui->During(*this, k)) {
                ADD_FAILURE() << "the GUI's part in " << testRuns[k] << " failed\n" << diag();
                return out;
            }
            // Start (2) ... back at Idle (1).
            const bool ended = until([&] {
                const auto startAt = std::find(Ss3.begin(), Ss3.end(), 2);
                return startAt != Ss3.end() && std::find(startAt, Ss3.end(), 1) != Ss3.end();
            });
            if (!ended) {
                ADD_FAILURE() << testRuns[k] << " did not end\n" << diag();
                return out;
            }
            if (gui && gui->After && !gui->After(*this, k)) {
                ADD_FAILURE() << "the GUI's part after " << testRuns[k] << " failed\n" << diag();
                return out;
            }
            const auto ergs = resultFiles(Project / "SimOutput" / sub);
            EXPECT_EQ(ergs.size(), failing.count(testRuns[k]) ? 0u : 1u) << testRuns[k] << "\n" << diag();
            out.push_back(ergs.size() == 1 ? readErg(ergs[0]) : ErgResult{});
        }
        send(command("quit", {0, 0}));
        int status = -1;
        EXPECT_TRUE(waitForExit(Prog, 20000 * ChildCpuFactor, &status)) << "the program did not end";
        Prog = 0;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << diag();
        return out;
    }

    // The program's log and its system log (after run: complete).
    std::string log() const
    {
        std::string l;
        std::error_code ec;
        for (auto &e : fs::directory_iterator(Project / "SimOutput" / "H" / "Log", ec)) l += slurpFile(e.path());
        return l;
    }
    std::string systemLog() const { return slurpFile(Project / "SimOutput" / "H.log"); }

    // ---- for a GUI's part ----

    // Takes what the program sends until pred holds: false after ms or at the program's end.
    bool waitFor(const std::function<bool()> &pred, double ms)
    {
        const double end = ZidGetTime_ms() + ms * ChildCpuFactor;
        return until([&] { return pred() || ZidGetTime_ms() > end; }) && pred();
    }
    void sendGui(const tGuiMsg &m) { EXPECT_EQ(ZidClientSendAppMsg(C, 2, m.B.data(), int(m.B.size())), 0); }
    // The program's "CCPx" messages so far, in order.
    const std::vector<std::vector<unsigned char>> &ccp() const { return Ccp; }
    // Whether the run started last has come to Simulate.
    bool simulating() const { return std::find(Ss3.begin(), Ss3.end(), 3) != Ss3.end(); }
    // A peer of the program's virtual bus 0 (args with its port), in the project copy; ended with
    // the session.
    void startPeer(std::vector<std::string> args)
    {
        args.push_back("--port");
        args.push_back(std::to_string(BusPort));
        Peer = loopproc::spawn(args, Dir / "peer", Project, {{"VK_HOME", Dir.string()}});
    }

  private:
    fs::path Dir, Project;
    bool Ready = false;
    pid_t Broker = 0, Prog = 0, Peer = 0;
    int ProgFd = -1, BusPort = 0;
    tZidClient *C = nullptr;
    std::vector<int> Ss3; // status codes of 'ss3', in order
    std::vector<std::vector<unsigned char>> Ccp;

    std::string diag() const
    {
        std::string d = "--- program output:\n" + slurpFile(Dir / "stdout");
        if (Peer > 0) d += "--- peer:\n" + slurpFile(Dir / "peer");
        std::error_code ec;
        for (auto &e : fs::directory_iterator(Project / "SimOutput" / "H" / "Log", ec))
            d += "--- " + e.path().filename().string() + ":\n" + slurpFile(e.path());
        return d;
    }

    bool start(std::vector<std::string> args, const std::vector<std::string> &testRuns)
    {
        zidstest::brokerPort(); // ZIDBROKERPORT of this process and the program
        Broker = zidstest::startBroker();
        if (Broker <= 0) {
            ADD_FAILURE() << "no broker";
            return false;
        }
        args.insert(args.begin(), {VANTORIX_PATH, "-hostdir", "H"});
        args.push_back("RerunStartup");
        // A virtual bus of its own, for the runs with the CAN interfaces (-io can).
        BusPort = freePortBlock(4);
        std::vector<std::pair<std::string, std::string>> env = {{"VK_HOME", Dir.string()},
                                                                {"VK_vBUS_PORT", std::to_string(BusPort)}};
        // The camera's off-screen library leaves render threads of its own to the process's end,
        // which the leak checker of the sanitizer build trips over at exit now and then (as
        // startVantorixIn says).
        if (std::any_of(testRuns.begin(), testRuns.end(),
                        [&](const std::string &t) { return drivesCamera(Project, {t}); })) {
            const char *opts = getenv("ASAN_OPTIONS");
            env.emplace_back("ASAN_OPTIONS", std::string(opts != nullptr ? opts : "") + ":detect_leaks=0");
        }
        Prog = loopproc::spawn(args, Dir / "stdout", Project, env);
        ProgFd = int(syscall(SYS_pidfd_open, Prog, 0));
        return Prog > 0 && ProgFd >= 0;
    }

    bool alive() const
    {
        pollfd p{ProgFd, POLLIN, 0};
        return Prog > 0 && poll(&p, 1, 0) == 0;
    }

    bool connect()
    {
        tZidAnnounce server;
        bool found = false;
        for (const double end = ZidGetTime_ms() + 20000.0 * ChildCpuFactor; !found && ZidGetTime_ms() < end && alive();)
            found = ZidClientFindServer(&server, nullptr, 0, 250) == 1;
        if (!found) {
            ADD_FAILURE() << "the program was not found at the broker\n" << diag();
            return false;
        }
        int err = 0;
        C = ZidClientConnect(ntohl(server.third), server.port, "RunAfterRun test", nullptr, (1u << 1) | (1u << 2), 0,
                             5000, &err);
        if (!C) ADD_FAILURE() << ZidStrError(err);
        return C != nullptr;
    }

    void send(const std::vector<char> &m) { EXPECT_EQ(ZidClientSendAppMsg(C, 2, m.data(), int(m.size())), 0); }

    // Takes what the program sends until pred holds (false after the bound or at its end).
    bool until(const std::function<bool()> &pred)
    {
        const double end = ZidGetTime_ms() + 180000.0 * ChildCpuFactor;
        for (;;) {
            if (pred()) return true;
            if (ZidGetTime_ms() > end || !alive()) return false;
            zidstest::takeAppMsgs(C, 50, [&](int ch, const unsigned char *buf, int len) {
                if (ch == 2 && len >= 24 && memcmp(buf, "ss3", 4) == 0) Ss3.push_back(int(be32(buf + 20)));
                if (ch == 2 && len >= 8 && memcmp(buf, "CCPx", 4) == 0) Ccp.emplace_back(buf, buf + len);
            });
        }
    }
};

// Each quantity in which the second result differs from the first, with the first record where
// it does; empty when they are the same value for value (a NaN the same as a NaN).
inline std::string differences(const ErgResult &fresh, const ErgResult &second)
{
    return ergDifferences(fresh, second, "stored only after the first run");
}

} // namespace rerun
