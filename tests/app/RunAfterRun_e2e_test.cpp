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
#include "tests/app/RunAfterRun_TestUtil.h"

#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using tPrepare = std::function<bool(const fs::path &)>;

using rerun::differences;
using rerun::Session;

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

} // namespace
