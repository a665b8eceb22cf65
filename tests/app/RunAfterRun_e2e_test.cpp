// Test runs one after the other in one program find every module as new: the program is
// controlled over ZID (a real zidbrokerd on loopback, the program in a temporary copy of the
// example project, a client of the ZID client library that starts each run and waits for its
// end), and a test run started after another stores what a fresh program stores for it, value for
// value over its whole result file, every cycle stored. The pairs are those whose first run left
// something behind that the second found: the traffic module's options of the simulation
// parameters (a generator-only run reads none of them), the follow model's general parameters,
// the driver's traffic targets, the maneuver layer's speed limit and traffic hints, the power
// flow's hitch terms, the rest bus's end-to-end counters, schedule and signal values (also in a
// job of its own, and between two fresh programs, one of which idled before its run).
// The runs end early (-tstop) where the fault shows. Every wait is a bounded poll.
#include "tests/zid/ZidsTestUtil.h"

#include "tests/app/Erg_TestUtil.h"
#include "tests/app/ExampleRun_TestUtil.h"
#include "tests/app/Project_TestUtil.h"
#include "tests/app/XcpDemoEthernet_TestUtil.h"
#include "tests/common/Child_TestUtil.h"
#include "tests/common/FreePorts_TestUtil.h"
#include "tests/common/LoopProc_TestUtil.h"
#include "tests/common/XcpDemoEcu_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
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
        if (Prog > 0) {
            kill(Prog, SIGKILL);
            waitpid(Prog, nullptr, 0);
        }
        if (ProgFd >= 0) close(ProgFd);
        zidstest::stopBroker(Broker);
        if (!Dir.empty()) fs::remove_all(Dir);
    }

    // The test runs in one program started with options: the result of each, in order (fewer
    // when one did not end, with a failure). The first is started once the program has idled
    // idleMs after it was found at the broker.
    std::vector<ErgResult> run(const std::vector<std::string> &testRuns, const std::vector<std::string> &options,
                               int idleMs = 0)
    {
        std::vector<ErgResult> out;
        if (!Ready) {
            ADD_FAILURE() << "the copy of the project could not be prepared";
            return out;
        }
        if (!start(options) || !connect()) return out;
        if (idleMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(idleMs));
        for (size_t k = 0; k < testRuns.size(); k++) {
            const std::string sub = "run" + std::to_string(k);
            Ss3.clear();
            send(simstart(sub, testRuns[k]));
            // Start (2) ... back at Idle (1).
            const bool ended = until([&] {
                const auto startAt = std::find(Ss3.begin(), Ss3.end(), 2);
                return startAt != Ss3.end() && std::find(startAt, Ss3.end(), 1) != Ss3.end();
            });
            if (!ended) {
                ADD_FAILURE() << testRuns[k] << " did not end\n" << diag();
                return out;
            }
            const auto ergs = resultFiles(Project / "SimOutput" / sub);
            EXPECT_EQ(ergs.size(), 1u) << testRuns[k] << "\n" << diag();
            out.push_back(ergs.size() == 1 ? readErg(ergs[0]) : ErgResult{});
        }
        send(command("quit", {0, 0}));
        int status = -1;
        EXPECT_TRUE(waitForExit(Prog, 20000 * ChildCpuFactor, &status)) << "the program did not end";
        Prog = 0;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << diag();
        return out;
    }

  private:
    fs::path Dir, Project;
    bool Ready = false;
    pid_t Broker = 0, Prog = 0;
    int ProgFd = -1;
    tZidClient *C = nullptr;
    std::vector<int> Ss3; // status codes of 'ss3', in order

    std::string diag() const
    {
        std::string d = "--- program output:\n" + slurpFile(Dir / "stdout");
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
        Prog = loopproc::spawn(args, Dir / "stdout", Project,
                               {{"VK_HOME", Dir.string()}, {"VK_vBUS_PORT", std::to_string(freePortBlock(4))}});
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
        // A moving car under the rest bus, then RestBus: its speed and engine speed signals
        // held the first run's values until their frames were next due.
        tRerunCase{"SteerAndBrake_RestBus", "SteerAndBrake", "RestBus", "0.3", {}, {"-io", "can"}},
        // The same with the instance in a job of its own, whose cycle count and copies of the
        // quantities ran on as well.
        tRerunCase{"RestBusJob_RestBusJob", "RestBus", "RestBus", "0.3",
                   replaceInProjectFile("Data/Config/RBSParameters", "RBS.0.ExportVarInfo = 1\n",
                                        "RBS.0.ExportVarInfo = 1\nRBS.0.Parallelization = 1\n"
                                        "RBS.0.Parallelization.Timeout = -1\n"),
                   {"-io", "can"}}),
    [](const ::testing::TestParamInfo<tRerunCase> &i) { return std::string(i.param.name); });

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

INSTANTIATE_TEST_SUITE_P(Runs, RunAfterRunFresh, ::testing::Values("RestBus", "CANPeer"),
                         [](const auto &row) { return std::string(row.param); });

// XCPDemo twice in one program (over ZID) against the stand-in slave of DemoECU on TCP, and once
// in a fresh program against a slave of its own, every quantity compared value for value. What the
// ECU measures follows the slave's clock; so that no wall clock enters, the slave's events come
// from the test: in the pair's first run only (from the program's start until that run's stop of
// the measurement), never in the fresh program. The second run measures no sample, as the fresh
// one: its ECU values stay at their start value, 0, whatever ran before. They held the first run's
// last values for the whole run (the counter, its mapping, the echo, the sine, the status, the
// list's time stamp).
TEST(RunAfterRunXcp, XcpDemoTwiceStoresWhatAFreshProgramStores)
{
    // no DTO time-out: the ECU is silent by design
    const std::vector<std::string> options = {"-tstop", "0.3", "-kv", "ECU.0.ErrorHandling.DAQ_Timeout", "disabled"};
    auto runs = [&](const char *prefix, const std::vector<std::string> &testRuns, bool eventsInTheFirst) {
        XcpSlaveConfig cfg = DemoEcu::config(true, 0);
        cfg.RunEvents = false;
        XcpSlave slave(cfg);
        DemoEcu::install(slave);
        std::vector<ErgResult> r;
        if (!slave.Start()) {
            ADD_FAILURE() << "the stand-in slave could not listen";
            return r;
        }
        std::atomic<bool> done{false};
        std::thread events([&] {
            // the 10 ms and 100 ms events until the first run stopped the measurement (its
            // START_STOP_SYNCH start and stop)
            for (int n = 0; eventsInTheFirst && !done && slave.Count(0xDD) < 2; n++) {
                slave.Trigger(0);
                if (n % 10 == 0) slave.Trigger(1);
                usleep(10000);
            }
        });
        Session s(prefix, [&](const fs::path &project) { return pointAtSlave(project, slave.Port(), true); });
        r = s.run(testRuns, options);
        done = true;
        events.join();
        slave.Stop();
        return r;
    };
    const std::vector<ErgResult> fresh = runs("vtx-rerun-xcpfresh", {"XCPDemo"}, false);
    const std::vector<ErgResult> pair = runs("vtx-rerun-xcppair", {"XCPDemo", "XCPDemo"}, true);
    ASSERT_EQ(fresh.size(), 1u);
    ASSERT_EQ(pair.size(), 2u);
    ASSERT_GT(fresh[0]["Time"].size(), 250u) << "every cycle stored";
    const std::vector<double> &counter = pair[0]["XCP.DemoECU.M.Counter"];
    ASSERT_FALSE(counter.empty());
    ASSERT_GT(*std::max_element(counter.begin(), counter.end()), 0) << "the first run measured";
    EXPECT_EQ(fresh[0]["XCP.DemoECU.SessionStatus"], std::vector<double>(fresh[0]["Time"].size(), 80.0))
        << "measuring from the first stored cycle";
    EXPECT_EQ(differences(fresh[0], pair[1]), "") << "XCPDemo after XCPDemo";
}

} // namespace
