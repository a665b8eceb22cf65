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
#include "tests/app/RunAfterRun_TestUtil.h"

#include "tests/app/ExampleRun_TestUtil.h"
#include "tests/app/XcpDemoEthernet_TestUtil.h"
#include "tests/common/XcpDemoEcu_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using tPrepare = std::function<bool(const fs::path &)>;

using rerun::differences;
using rerun::Session;
using rerun::tGuiPart;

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
    std::string seen;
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
        // what the slave saw, for a run that failed: whether the master reached it at all
        seen += std::string(prefix) + ": the slave took " + std::to_string(slave.Commands().size()) +
                " commands, CONNECT " + std::to_string(slave.Count(0xFF)) + " times\n";
        slave.Stop();
        return r;
    };
    const std::vector<ErgResult> fresh = runs("vtx-rerun-xcpfresh", {"XCPDemo"}, false);
    const std::vector<ErgResult> pair = runs("vtx-rerun-xcppair", {"XCPDemo", "XCPDemo"}, true);
    ASSERT_EQ(fresh.size(), 1u) << seen;
    ASSERT_EQ(pair.size(), 2u) << seen;
    ASSERT_GT(fresh[0]["Time"].size(), 250u) << "every cycle stored\n" << seen;
    const std::vector<double> &counter = pair[0]["XCP.DemoECU.M.Counter"];
    ASSERT_FALSE(counter.empty()) << seen;
    ASSERT_GT(*std::max_element(counter.begin(), counter.end()), 0) << "the first run measured";
    EXPECT_EQ(fresh[0]["XCP.DemoECU.SessionStatus"], std::vector<double>(fresh[0]["Time"].size(), 80.0))
        << "measuring from the first stored cycle";
    EXPECT_EQ(differences(fresh[0], pair[1]), "") << "XCPDemo after XCPDemo";
}

} // namespace
