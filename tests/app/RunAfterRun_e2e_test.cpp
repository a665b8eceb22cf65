// Test runs one after the other in one program find every module as new: the program is
// controlled over ZID (a real zidbrokerd on loopback, the program in a temporary copy of the
// example project, a client of the ZID client library that starts each run and waits for its
// end), and a test run started after another stores what a fresh program stores for it, value for
// value over its whole result file, every cycle stored. The pairs are those whose first run left
// something behind that the second found: the traffic module's options of the simulation
// parameters (a generator-only run reads none of them), the follow model's general parameters,
// the driver's traffic targets, the maneuver layer's speed limit and traffic hints, the power
// flow's hitch terms, the rest bus's end-to-end counters, schedule and signal values (also in a
// job of its own, and between two fresh programs, one of which idled before its run). A run whose
// start fails after another reports its own end, not the distance of the run before.
// The runs end early (-tstop) where the fault shows. And CCPDemo twice, a GUI on the same client
// measuring the stand-in ECU in each run: the second run stores the CCP quantities from their start
// value as a fresh program does. Every wait is a bounded poll.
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
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <poll.h>
#include <set>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using tPrepare = std::function<bool(const fs::path &)>;

uint32_t be32(const unsigned char *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// A channel-2 command: the tag padded to 8 bytes, then the payload.
std::vector<char> command(const char *tag, const std::vector<char> &payload)
{
    std::vector<char> m(8, 0);
    memcpy(m.data(), tag, strnlen(tag, 8));
    m.insert(m.end(), payload.begin(), payload.end());
    return m;
}

// simstart: the test run with its results in the output subfolder sub, stored from the start.
std::vector<char> simstart(const std::string &sub, const std::string &testRun)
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
        if (!start(options) || !connect()) return out;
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

    bool start(std::vector<std::string> args)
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
        Prog = loopproc::spawn(args, Dir / "stdout", Project,
                               {{"VK_HOME", Dir.string()}, {"VK_vBUS_PORT", std::to_string(BusPort)}});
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
std::string differences(const ErgResult &fresh, const ErgResult &second)
{
    std::string d;
    const std::vector<double> &time = fresh["Time"];
    for (const auto &[name, a] : fresh.col) {
        const std::vector<double> &b = second[name];
        if (b.size() != a.size()) {
            d += name + ": " + std::to_string(b.size()) + " records, not " + std::to_string(a.size()) + "\n";
            continue;
        }
        for (size_t i = 0; i < a.size(); i++)
            if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))) {
                char line[256];
                snprintf(line, sizeof line, "%s from t=%.3f on: %.9g instead of %.9g\n", name.c_str(),
                         i < time.size() ? time[i] : -1.0, b[i], a[i]);
                d += line;
                break;
            }
    }
    for (const auto &c : second.col)
        if (fresh.col.count(c.first) == 0) d += c.first + " stored only after the first run\n";
    return d;
}

// In the project's test run rel the first line of its quantity list is preceded by the lines.
tPrepare storeAlso(const std::string &rel, const std::string &lines)
{
    return replaceInProjectFile(rel, "DStore.Quantities.normal:\n", "DStore.Quantities.normal:\n" + lines);
}

// The project's test run "to": a copy of "from" with the line added at its end.
tPrepare copyWithLine(const std::string &from, const std::string &to, const std::string &line)
{
    return [=](const fs::path &project) {
        const fs::path dir = project / "Data" / "TestRun";
        std::ofstream out(dir / to);
        out << slurpFile(dir / from) << "\n" << line << "\n";
        return bool(out);
    };
}

struct tRerunCase {
    const char *name;
    const char *first;  // the test run run first
    const char *second; // then this one, compared with a fresh program's run of it
    const char *tstop;  // both end here [s]
    tPrepare prepare;   // the project copy's changes for the pair, none: as shipped
    std::vector<std::string> options = {}; // further options of both programs
};

// A pair is named by its name in a failure, not printed as raw bytes.
void PrintTo(const tRerunCase &c, std::ostream *os)
{
    *os << c.name;
}

// The options of a case's programs.
std::vector<std::string> caseOptions(const tRerunCase &c)
{
    std::vector<std::string> o = {"-tstop", c.tstop};
    o.insert(o.end(), c.options.begin(), c.options.end());
    return o;
}

class RunAfterRun : public ::testing::TestWithParam<tRerunCase> {};

TEST_P(RunAfterRun, SecondRunStoresWhatAFreshProgramStores)
{
    const tRerunCase &c = GetParam();
    std::vector<ErgResult> fresh, pair;
    {
        Session s("vtx-rerun-fresh", c.prepare);
        fresh = s.run({c.second}, caseOptions(c));
    }
    {
        Session s("vtx-rerun-pair", c.prepare);
        pair = s.run({c.first, c.second}, caseOptions(c));
    }
    ASSERT_EQ(fresh.size(), 1u);
    ASSERT_EQ(pair.size(), 2u);
    ASSERT_GT(pair[0]["Time"].size(), 100u) << c.first << " ran";
    ASSERT_GT(fresh[0]["Time"].size(), 100u) << "every cycle stored";
    EXPECT_EQ(differences(fresh[0], pair[1]), "") << c.second << " after " << c.first;
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, RunAfterRun,
    ::testing::Values(
        // Traffic objects under-sampled by the simulation parameters' default, then a swarm of the
        // generator alone, which a fresh program computes every cycle: the swarm's objects were
        // under-sampled too, one slot was empty at 0.01 s and Traffic.Gen00 40 m off by 30 s.
        tRerunCase{"TrafficRing_TrafficSwarm", "TrafficRing", "TrafficSwarm", "2", {}},
        // The driver followed an object: its target stood at the next run's start.
        tRerunCase{"DriverTraffic_DriverTrafficOvertake", "DriverTraffic", "DriverTrafficOvertake", "1", {}},
        // The follow model's general parameters of the behaviour file and the test run (here a
        // higher maximum acceleration): read by the first run only.
        tRerunCase{"TrafficAuto_TrafficAutoBrisk", "TrafficAuto", "TrafficAutoBrisk", "1",
                   copyWithLine("TrafficAuto", "TrafficAutoBrisk", "Traffic.GenDriverBehavior.Long.HDM.AccMax = 3 3.4")},
        // A speed limit on the route of the first run, then a run without a route.
        tRerunCase{"TrafficRing_SteerAndBrake", "TrafficRing", "SteerAndBrake", "1",
                   storeAlso("Data/TestRun/SteerAndBrake", "\tDM.SpeedLimit\n")},
        // The driver's traffic hints, then a run without the driver.
        tRerunCase{"DriverTraffic_SteerAndBrake", "DriverTraffic", "SteerAndBrake", "1",
                   storeAlso("Data/TestRun/SteerAndBrake", "\tDM.Trf_Consider_trg\n\tDM.Trf_Overtake_trg\n")},
        // A tractor with its semi-trailer, then a car without one: the hitch's power terms.
        tRerunCase{"TractorSemiRing_SteerAndBrake", "TractorSemiRing", "SteerAndBrake", "1",
                   storeAlso("Data/TestRun/SteerAndBrake", "\tPwrD.Hitch.Total\n\tPwrD.Total\n\tPwrL.Total\n")},
        // The rest bus runs on between the runs: its end-to-end counters went on counting and
        // its frames went out by the program's cycle count, so the second run's counter and CRC
        // started elsewhere and its speed was mapped in other cycles.
        tRerunCase{"RestBus_RestBus", "RestBus", "RestBus", "0.3", {}, {"-io", "can"}},
        // A moving car under the rest bus, then RestBus: the frames went out by the program's
        // cycle count, so the speed and engine speed signals came in other cycles than a fresh
        // program's. (This row guards the schedule: the signals of a sent frame are written
        // anew when it goes out in the run's first cycle, whatever the run before left.)
        tRerunCase{"SteerAndBrake_RestBus", "SteerAndBrake", "RestBus", "0.3", {}, {"-io", "can"}},
        // Signals that no frame of RestBus writes, written by the run before (a PDU of the
        // container that no map fills, a received signal with no peer sending): each starts
        // from its start-up value, as the instance's values are put back at the run's start.
        tRerunCase{"SteerAndBrakeSignals_RestBus", "SteerAndBrakeSignals", "RestBus", "0.3",
                   copyWithLine("SteerAndBrake", "SteerAndBrakeSignals",
                                "DrivMan.Cmds:\n\tCAN.0.Eng.P3.OilTemp = 99\n\tCAN.0.Brk.B1.Pressure = 30"),
                   {"-io", "can"}},
        // The same with the instance in a job of its own, whose cycle count and copies of the
        // quantities ran on as well.
        tRerunCase{"RestBusJob_RestBusJob", "RestBus", "RestBus", "0.3",
                   replaceInProjectFile("Data/Config/RBSParameters", "RBS.0.ExportVarInfo = 1\n",
                                        "RBS.0.ExportVarInfo = 1\nRBS.0.Parallelization = 1\n"
                                        "RBS.0.Parallelization.Timeout = -1\n"),
                   {"-io", "can"}}),
    [](const ::testing::TestParamInfo<tRerunCase> &i) { return std::string(i.param.name); });

// The GUI of CCPDemo in each run of a session, on the session's client, as ccpgui does it: the
// stand-in slave a peer of the program's bus before the first run; once a run simulates, the ECU
// connected (again while a CONNECT goes unanswered: the slave may not have joined the bus yet),
// its DAQ sizes asked, list 0 programmed (the counter and the echo, the status bits and the sine)
// and started; after the run, the measurement stopped and the ECU disconnected.
tGuiPart ccpDemoGui()
{
    // The messages of the code since the index from, and the states reported since then.
    const auto since = [](const Session &s, size_t from, int code) {
        for (size_t k = from; k < s.ccp().size(); k++)
            if (s.ccp()[k].size() >= 8 && guiBe32(s.ccp()[k].data() + 4) == code) return true;
        return false;
    };
    const auto stateSince = [](const Session &s, size_t from, int state) {
        for (size_t k = from; k < s.ccp().size(); k++) {
            const auto &m = s.ccp()[k];
            if (m.size() >= 16 && guiBe32(m.data() + 4) == 0x0200 && guiBe32(m.data() + 12) == state) return true;
        }
        return false;
    };
    // Sends m and waits for a message of the code.
    const auto ask = [since](Session &s, const tGuiMsg &m, int code) {
        const size_t from = s.ccp().size();
        s.sendGui(m);
        return s.waitFor([&] { return since(s, from, code); }, 10000);
    };
    tGuiPart g;
    g.Begin = [](Session &s) {
        s.startPeer({CCPSLAVE_PATH, "--duration", "300"});
        return true;
    };
    g.During = [=](Session &s, size_t) {
        if (!s.waitFor([&] { return s.simulating(); }, 60000)) return false;
        bool connected = false;
        for (const double end = ZidGetTime_ms() + 60000.0 * ChildCpuFactor; !connected && ZidGetTime_ms() < end;) {
            const size_t from = s.ccp().size();
            s.sendGui(tGuiMsg("CCPx").i(0x0001).i(0));
            s.waitFor([&] { return stateSince(s, from, 2) || stateSince(s, from, 0); }, 10000);
            connected = stateSince(s, from, 2);
        }
        if (!connected || !ask(s, tGuiMsg("CCPx").i(0x4200).i(0), 0x4300)) return false;
        tGuiMsg p("CCPx");
        p.i(0x4400).i(0).s("DemoECU.a2l").i(1).i(0).i(1).i(0).i(2);
        p.i(2).i(0x1000).i(0).i(2).i(0).i(0).i(0x100C).i(0).i(4).i(0).i(3); // Counter, Echo
        p.i(2).i(0x1012).i(0).i(1).i(0).i(5).i(0x1010).i(0).i(2).i(0).i(4); // Status, Sine
        return ask(s, p, 0x4400) && ask(s, tGuiMsg("CCPx").i(0x4500).i(0), 0x4500);
    };
    g.After = [=](Session &s, size_t) {
        if (!ask(s, tGuiMsg("CCPx").i(0x4600).i(0), 0x4600)) return false;
        const size_t from = s.ccp().size();
        s.sendGui(tGuiMsg("CCPx").i(0x0007).i(0));
        return s.waitFor([&] { return stateSince(s, from, 0); }, 10000);
    };
    return g;
}

// The quantities of a result but those beginning with prefix.
ErgResult without(ErgResult r, const std::string &prefix)
{
    for (auto it = r.col.begin(); it != r.col.end();)
        it = it->first.rfind(prefix, 0) == 0 ? r.col.erase(it) : std::next(it);
    return r;
}

// CCPDemo a second time in one program, a GUI measuring the ECU in both runs and stopping and
// disconnecting after each: the second run's result file held the first run's last CCP values
// from Time 0 until its own measurement started (CCP.M.Counter at its last count, CCP.Time.DAQ at
// the first measurement's seconds), where a fresh program stores 0. What the peer's wall-clock
// timing decides (when the measurement starts, the ECU's counts) differs from run to run, so the
// second run is compared with a fresh program's run in what does not depend on it: the car's and
// the core's quantities value for value, the CCP quantities at their start value 0 from Time 0
// until the run's first sample, and from there the mapping (Twice twice the counter in every
// record) and a counter that only rises.
TEST(RunAfterRunCcp, ASecondCCPDemoStoresItsCcpQuantitiesFromTheirStartValue)
{
    const std::vector<std::string> options = {"-tstop", "4", "-io", "can"};
    const tGuiPart gui = ccpDemoGui();
    std::vector<ErgResult> fresh, pair;
    {
        Session s("vtx-rerun-ccp-fresh", {});
        fresh = s.run({"CCPDemo"}, options, 0, &gui);
    }
    {
        Session s("vtx-rerun-ccp-pair", {});
        pair = s.run({"CCPDemo", "CCPDemo"}, options, 0, &gui);
    }
    ASSERT_EQ(fresh.size(), 1u);
    ASSERT_EQ(pair.size(), 2u);
    ASSERT_GT(fresh[0]["Time"].size(), 100u) << "every cycle stored";
    ASSERT_FALSE(pair[0]["CCP.M.Counter"].empty());
    ASSERT_GT(pair[0]["CCP.M.Counter"].back(), 0) << "the first run measured: its values were left behind";
    EXPECT_EQ(differences(without(fresh[0], "CCP."), without(pair[1], "CCP.")), "") << "the car and the core";
    const char *ccp[] = {"CCP.Time.DAQ", "CCP.M.Counter", "CCP.M.Twice", "CCP.M.Echo", "CCP.M.Sine", "CCP.M.Status"};
    const std::pair<const char *, const ErgResult *> runs[] = {{"fresh", &fresh[0]}, {"second", &pair[1]}};
    for (const auto &[what, r] : runs) {
        SCOPED_TRACE(what);
        for (const char *q : ccp) EXPECT_EQ((*r)[q].empty() ? -1 : (*r)[q][0], 0) << q << " at Time 0";
        const std::vector<double> &time = (*r)["Time"], &counter = (*r)["CCP.M.Counter"], &twice = (*r)["CCP.M.Twice"];
        ASSERT_EQ(counter.size(), time.size());
        ASSERT_EQ(twice.size(), time.size());
        // the first sample of the run's measurement
        size_t first = 0;
        while (first < counter.size() && counter[first] == 0) first++;
        ASSERT_LT(first, counter.size()) << "the run measured";
        EXPECT_GT(time[first], 0) << "not before the GUI started it";
        for (const char *q : ccp) {
            const std::vector<double> &v = (*r)[q];
            ASSERT_EQ(v.size(), time.size()) << q;
            for (size_t i = 0; i < first; i++)
                if (v[i] != 0) {
                    ADD_FAILURE() << q << " at t=" << time[i] << " s: " << v[i] << " before the run's first sample at "
                                  << time[first] << " s";
                    break;
                }
        }
        for (size_t i = first; i < counter.size(); i++) {
            ASSERT_EQ(twice[i], 2 * counter[i]) << "at t=" << time[i];
            if (i > first) {
                ASSERT_GE(counter[i], counter[i - 1]) << "at t=" << time[i];
            }
        }
        EXPECT_GT(counter.back(), counter[first]) << "the counter rose with the ECU's events";
    }
}

// Two fresh programs, one given the test run at once, the other after it idled a second (the
// idle cycles of a program over ZID come five a second, some of them the phase of a 10 ms frame).
// RestBus: the rest bus ran in the idle cycles and in those of the run's start, whose number the
// start's thread decides, by the program's cycle count, so the later run's counters, CRCs and
// mapping cycles stood elsewhere. CANPeer: the heartbeat of "-io can" went by the program's cycle
// count, so the frames counted and the bus load stood elsewhere.
class RunAfterRunFresh : public ::testing::TestWithParam<const char *> {};

TEST_P(RunAfterRunFresh, StoresTheSameAfterTheProgramIdled)
{
    const std::vector<std::string> options = {"-tstop", "0.3", "-io", "can"};
    std::vector<ErgResult> atOnce, later;
    {
        Session s("vtx-rerun-atonce", {});
        atOnce = s.run({GetParam()}, options);
    }
    {
        Session s("vtx-rerun-later", {});
        later = s.run({GetParam()}, options, 1000);
    }
    ASSERT_EQ(atOnce.size(), 1u);
    ASSERT_EQ(later.size(), 1u);
    ASSERT_GT(atOnce[0]["Time"].size(), 100u) << "every cycle stored";
    EXPECT_EQ(differences(atOnce[0], later[0]), "");
}

// A test run whose start fails reports its own end after another run, as in a fresh program: no
// time and no distance, its vehicle never drove. It reported the distance of the run before it
// ("SIM_ABORT BadRoad 0s 149.857m" after SteerAndBrake), in the log and in the system log's line
// of the run.
TEST(RunAfterRunEnd, AStartThatFailsReportsNotTheDistanceOfTheRunBefore)
{
    const tPrepare badRoad = [](const fs::path &project) {
        const fs::path dir = project / "Data" / "TestRun";
        std::string tr = slurpFile(dir / "SteerAndBrake");
        const size_t at = tr.find("Road.FName = Straight\n");
        if (at == std::string::npos) return false;
        tr.replace(at, 21, "Road.FName = NoSuchRoad");
        std::ofstream(dir / "BadRoad") << tr;
        return true;
    };
    Session s("vtx-rerun-badroad", badRoad);
    const std::vector<ErgResult> runs = s.run({"SteerAndBrake", "BadRoad"}, {"-tstop", "1"}, 0, nullptr, {"BadRoad"});
    ASSERT_EQ(runs.size(), 2u);
    const std::vector<double> &v = runs[0]["Car.v"];
    ASSERT_GT(v.size(), 100u);
    EXPECT_GT(v.back(), 20.0) << "the first run drove, at 80 km/h";
    const std::string l = s.log();
    EXPECT_NE(l.find("SIM_END\t\tSteerAndBrake\t1s\t2"), std::string::npos) << "about 22 m\n" << l;
    EXPECT_NE(l.find("NoSuchRoad"), std::string::npos) << "the start failed on the road\n" << l;
    EXPECT_NE(l.find("SIM_ABORT\tBadRoad\t0s\t0m\n"), std::string::npos) << l;
    // SIM <start> <subproject> <user> <test run> <errors> <time> <distance>
    const std::string sys = s.systemLog();
    const size_t at = sys.find("\tBadRoad\t");
    ASSERT_NE(at, std::string::npos) << sys;
    const std::string line = sys.substr(at, sys.find('\n', at) - at);
    EXPECT_TRUE(line.ends_with("\t0\t0")) << line;
}

INSTANTIATE_TEST_SUITE_P(Runs, RunAfterRunFresh, ::testing::Values("RestBus", "CANPeer"),
                         [](const auto &row) { return std::string(row.param); });

} // namespace
