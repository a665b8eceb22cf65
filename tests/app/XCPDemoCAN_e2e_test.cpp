// The example test run XCPDemoCAN end to end, as a new user meets it: the stand-in slave
// "xcpslave --vbus --fd" of the build started first on the port of virtual bus 1 (here of a block
// the system gives, named to the program by VK_vBUS_PORT), then the program with "-dstore -io can
// XCPDemoCAN" in a copy of the example project. The start connects over XCP on CAN FD (the
// CONNECT sent again until the slave has joined the bus), programs the lists and holds the
// simulation until the ECU measures; the values are those of the Ethernet run: the counter
// measured at the 10 ms event one more per event of the ECU's clock, its mapping twice that, the
// car's speed sent by the STIM list every 10 cycles and returned as the echo. The ECU's storage
// writes DemoECU_M_<date>_<time>.mf4 with one channel group per DAQ list, holding every counter
// the slave sent; the end stops the measurement and disconnects. Also in real-time mode; the
// ECU takes every STIM value the master sends (one per event).
#include "tests/app/ExampleRun_TestUtil.h"
#include "tests/app/XcpDemoMeasure_TestUtil.h"
#include "tests/common/FreePorts_TestUtil.h"
#include "tests/common/LoopProc_TestUtil.h"
#include "tests/core/store/MdfReader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The run, the slave's report of it, the ECU's measurement files and the result files in MDF.
struct XcpDemoCanRun {
    ExampleRun run;
    std::string slaveOut;
    int slaveStatus = -1;
    std::vector<fs::path> mf4; // the ECU's own, in the output directory
    mdfread::File file;        // the one of them
    std::vector<mdfread::File> resultMdf;
    bool rt = false; // run in real-time mode
};

// The slave (with the further options slaveMore), then the program with the further options,
// in real-time mode when rt; the copy of the project removed after.
XcpDemoCanRun runDemo(const std::vector<std::string> &more, const std::vector<std::string> &slaveMore = {},
                      bool rt = false)
{
    XcpDemoCanRun d;
    d.rt = rt;
    const fs::path dir = copyExampleProject("vtx-xcpdemocan");
    if (dir.empty()) return d;
    const fs::path project = dir / "Project", out = project / "SimOutput" / "H";
    const int port = freePortBlock(4);
    if (port <= 0 || !storeEveryCycle(project) || (rt && !lenientCycleTime(project, "XCPDemoCAN"))) return d;
    std::vector<std::string> slaveArgs = {XCPSLAVE_PATH, "--vbus", "--fd", "--port", std::to_string(port + 1)};
    slaveArgs.insert(slaveArgs.end(), slaveMore.begin(), slaveMore.end());
    const pid_t slave = loopproc::spawn(slaveArgs, dir / "slave.out");
    std::vector<std::string> args = {"-dstore", "-io", "can"};
    if (rt) {
        const std::vector<std::string> o = realTimeOptions();
        args.insert(args.end(), o.begin(), o.end());
    }
    args.insert(args.end(), more.begin(), more.end());
    args.push_back("XCPDemoCAN");
    runVantorixIn(dir, project, args, 180000 * (ChildCpuFactor > 1 ? 5 : 1), &d.run.status, "H",
                  {{"VK_vBUS_PORT", std::to_string(port)}});
    // The slave ends when the program leaves its bus.
    if (slave > 0 && !waitForExit(slave, 20000, &d.slaveStatus)) {
        kill(slave, SIGKILL);
        waitpid(slave, &d.slaveStatus, 0);
    }
    d.slaveOut = slurpFile(dir / "slave.out");
    d.run.log = exampleRunLog(dir, project);
    const auto ergs = resultFiles(out);
    if (ergs.size() == 1) d.run.result = readErg(ergs[0]);
    for (const auto &e : fs::recursive_directory_iterator(out)) {
        if (e.path().extension() != ".mf4") continue;
        if (e.path().parent_path() == out)
            d.mf4.push_back(e.path().filename());
        else
            d.resultMdf.push_back(mdfread::Read(e.path().string()));
    }
    if (d.mf4.size() == 1) d.file = mdfread::Read((out / d.mf4[0]).string());
    fs::remove_all(dir);
    return d;
}

const XcpDemoCanRun &demoRun()
{
    static const XcpDemoCanRun r = runDemo({});
    return r;
}
const ExampleRun &exampleRunOf() { return demoRun().run; }

// The counters of a group: rising in every record (a packet delivered twice would repeat one),
// at least min records, and nearly every counter between the first and the last (a loaded
// machine may lose a DTO from a full receive queue, not many): "" or what is wrong.
std::string countsUp(const mdfread::Group &g, const std::string &name, uint64_t min)
{
    const mdfread::Channel *c = g.Find(name);
    if (c == nullptr) return "no channel " + name;
    if (g.CycleCount < min) return std::to_string(g.CycleCount) + " records";
    for (uint64_t k = 1; k < g.CycleCount; k++)
        if (g.Int(*c, k) <= g.Int(*c, k - 1)) return "record " + std::to_string(k) + " does not rise";
    const int64_t span = g.Int(*c, g.CycleCount - 1) - g.Int(*c, 0) + 1;
    if ((int64_t)g.CycleCount * 100 < span * 98)
        return std::to_string(g.CycleCount) + " records for " + std::to_string(span) + " counters";
    return "";
}

// Every counter the result file's rows show is in the group, the last row's too: each came in a
// DTO of the simulation phase, which the file holds whole. The first row's value alone may be
// missing: a DTO of the start phase, shown until the next one came. "" or what is missing.
std::string holdsTheResultsCounters(const mdfread::Group &g, const std::vector<double> &rows)
{
    const mdfread::Channel *c = g.Find("Counter");
    if (c == nullptr || rows.empty()) return "no channel Counter, or no rows";
    std::set<int64_t> stored;
    for (uint64_t k = 0; k < g.CycleCount; k++) stored.insert(g.Int(*c, k));
    for (size_t k = 0; k < rows.size(); k++)
        if (rows[k] != 0 && rows[k] != rows[0] && stored.count((int64_t)rows[k]) == 0)
            return "the counter " + std::to_string((int64_t)rows[k]) + " of row " + std::to_string(k) +
                   " (of " + std::to_string(rows.size()) + ") is not in the file";
    return "";
}

// The slave's report of the measurement's stop: DTOs sent, STIM DTOs taken and STIM values the
// ECU replaced before an event of its took them (the ECU takes one value per event: no two
// sends of the list within its event period of 10 ms, which a paced loop's burst of 11 cycles
// broke, 9 to 11 of about 400 in a run); false when the slave did not report it.
bool slaveFigures(const std::string &out, int *dtos, int *stims, int *replaced)
{
    const std::regex stopped("measurement stopped \\((\\d+) DTOs sent, (\\d+) STIM DTOs taken, (\\d+) STIM values "
                             "replaced before an event took them");
    std::smatch m;
    if (!std::regex_search(out, m, stopped)) return false;
    *dtos = std::stoi(m[1]);
    *stims = std::stoi(m[2]);
    *replaced = std::stoi(m[3]);
    return true;
}

using tColumn = std::function<const std::vector<double> &(const std::string &)>;

// What a run (its log checked by the caller) and its files hold; col gives a stored quantity.
void checkRun(const XcpDemoCanRun &d, const tColumn &col)
{
    const std::vector<double> &counter = col("XCP.DemoECU.M.Counter");
    int events = 0;
    checkDemoMeasurement({col("XCP.DemoECU.SessionStatus"), counter, col("XCP.DemoECU.M.Twice"),
                          col("XCP.DemoECU.DAQ.0.Timestamp"), col("XCP.DemoECU.M.Echo"), col("Car.v")},
                         &events, d.rt);
    if (::testing::Test::HasFatalFailure()) return;

    // The slave's own report: connected, measured, stopped with its figures, disconnected.
    int dtos = 0, stims = 0, replaced = 0;
    ASSERT_TRUE(slaveFigures(d.slaveOut, &dtos, &stims, &replaced)) << d.slaveOut;
    EXPECT_NE(d.slaveOut.find("master connected"), std::string::npos) << d.slaveOut;
    EXPECT_NE(d.slaveOut.find("master disconnected"), std::string::npos) << d.slaveOut;
    EXPECT_TRUE(WIFEXITED(d.slaveStatus) && WEXITSTATUS(d.slaveStatus) == 0) << d.slaveOut;
    // the real-time start and end phases take seconds of sends at the list's period
    const int replacedByMaster = stimReplacedOf(d.run.log);
    if (d.rt)
        EXPECT_GE(stims + replacedByMaster, (int)col("Car.v").size() / 10 - 10) << "every 10 cycles";
    else
        checkStimCount(stims, col("Car.v").size(), false, replacedByMaster);
    EXPECT_EQ(replaced, 0) << "STIM values the ECU never took\n" << d.slaveOut;
    EXPECT_GT(dtos, events);

    // The measurement file: one channel group per DAQ list; the 10 ms list holds the counters
    // the slave sent from the simulation's start on, rising in each record, from the first one
    // the result file saw up to its last.
    ASSERT_EQ(d.mf4.size(), 1u);
    EXPECT_TRUE(std::regex_match(d.mf4[0].string(), std::regex("DemoECU_M_\\d{8}_\\d{6}\\.mf4"))) << d.mf4[0];
    ASSERT_TRUE(d.file.Problems.empty()) << d.file.Problems.front();
    EXPECT_TRUE(d.file.Finalized());
    ASSERT_EQ(d.file.Groups.size(), 3u);
    const mdfread::Group *g = nullptr;
    for (const mdfread::Group &x : d.file.Groups)
        if (x.Find("Counter") != nullptr) g = &x;
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(countsUp(*g, "Counter", 300), "");
    const mdfread::Channel &c = *g->Find("Counter");
    const int64_t first = g->Int(c, 0), last = g->Int(c, g->CycleCount - 1);
    // The start is held until the ECU has started its lists, not until their first DTO, which
    // comes at the ECU's next event: when that is still in the start phase, the first stored
    // cycle shows it and the file, which holds the samples stamped in simulation time from the
    // simulation on, begins with the next counter at the latest; on a loaded machine it may come
    // only some cycles into the run, the counter reading 0 (no DTO yet) until then, and the file
    // begins no later than the counter of that cycle (the ECU's counter runs from its own start:
    // no file could begin at 1).
    size_t seen = 0;
    while (seen < counter.size() && counter[seen] == 0) seen++;
    ASSERT_LT(seen, counter.size()) << "no counter measured";
    EXPECT_LE(first, (int64_t)counter[seen] + (seen == 0 ? 1 : 0)) << "the first cycle with a counter: " << seen;
    EXPECT_GE(last, (int64_t)counter.back());
    EXPECT_EQ(holdsTheResultsCounters(*g, counter), "");
    EXPECT_LE(g->CycleCount, (uint64_t)dtos);
}

class XcpDemoCan : public CleanExampleRunFixture<exampleRunOf, 3900> {};

TEST_F(XcpDemoCan, MeasuresStimulatesStoresAndStopsOverCanFD)
{
    checkRun(demoRun(), [this](const std::string &name) -> const std::vector<double> & { return col(name); });
}

// The same in real-time mode (-rt), the test run named on the command line: its start, which runs
// in the main thread and holds the cycle, ended with "Cannot connect (Timeout)" (its wait left the
// answer to a cycle that did not run) while the slave said "master connected". Its late cycles
// on a loaded machine are warned of, nothing else.
const XcpDemoCanRun &realTimeRun()
{
    static const XcpDemoCanRun r = runDemo({}, {}, true);
    return r;
}
const ExampleRun &realTimeRunOf() { return realTimeRun().run; }

class XcpDemoCanRealTime : public ExampleRunFixture<realTimeRunOf, 3900> {};

TEST_F(XcpDemoCanRealTime, MeasuresStimulatesStoresAndStopsFromTheCommandLine)
{
    EXPECT_EQ(problemsBeyondCycleTime(realTimeRun().run.log), "") << realTimeRun().run.log;
    checkRun(realTimeRun(), [this](const std::string &name) -> const std::vector<double> & { return col(name); });
}

// With save control "dstore" and the result file in MDF 4.1, the ECU's three DAQ lists land there
// as channel groups of their own beside the run's, and no file of the ECU's own is written.
TEST(XcpDemoCanDStore, TheDAQListsLandInTheResultFile)
{
    static const XcpDemoCanRun d =
        runDemo({"-kv", "ECU.0.SaveCtrl", "dstore", "-kv", "DStore.Format", "mdf4.1"});
    ASSERT_TRUE(WIFEXITED(d.run.status) && WEXITSTATUS(d.run.status) == 0) << d.run.log;
    EXPECT_EQ(d.run.log.find("ERROR"), std::string::npos) << d.run.log;
    EXPECT_EQ(d.run.log.find("WARNING"), std::string::npos) << d.run.log;
    EXPECT_TRUE(d.mf4.empty()) << d.mf4[0];
    ASSERT_EQ(d.resultMdf.size(), 1u);
    const mdfread::File &f = d.resultMdf[0];
    ASSERT_TRUE(f.Problems.empty()) << f.Problems.front();
    std::vector<const mdfread::Group *> ecu;
    std::vector<double> rows; // the run's own group: the counter quantity in every stored cycle
    for (const mdfread::Group &g : f.Groups) {
        if (g.Src.Name == "DemoECU.a2l") ecu.push_back(&g);
        if (const mdfread::Channel *q = g.Find("XCP.DemoECU.M.Counter"))
            for (uint64_t k = 0; k < g.CycleCount; k++) rows.push_back((double)g.Int(*q, k));
    }
    ASSERT_EQ(ecu.size(), 3u) << "one group per DAQ list";
    ASSERT_GT(rows.size(), 3000u) << "the run's rows";
    int lists = 0;
    for (const mdfread::Group *g : ecu) {
        for (int l = 0; l < 3; l++) lists += g->Find("DAQ." + std::to_string(l) + ".Time") != nullptr ? 1 << l : 0;
        if (g->Find("Counter") != nullptr) {
            EXPECT_EQ(countsUp(*g, "Counter", 300), "");
            // the data storage's end flushed the streams before the measurement's stop wrote the
            // last sample: the last row's counter was missing
            EXPECT_EQ(holdsTheResultsCounters(*g, rows), "");
        }
    }
    EXPECT_EQ(lists, 7) << "the time of each of the lists 0, 1 and 2 in a group";
}

// The slave on the virtual bus stopping at the measurement's start (it leaves START_STOP_SYNCH
// unanswered): the start phase, held until the ECU measures, ends with the error naming the ECU,
// the command and the transport once the command's time-out and its repeats have passed, and the
// program ends with it instead of waiting for the ECU for ever.
TEST(XcpDemoCanLost, AnEcuSilentAtTheStartEndsTheRun)
{
    const auto t0 = std::chrono::steady_clock::now();
    const XcpDemoCanRun d = runDemo({}, {"--silent", "0xDD"});
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_TRUE(WIFEXITED(d.run.status)) << "not killed after the wait: " << d.run.log;
    EXPECT_NE(WEXITSTATUS(d.run.status), 0) << d.run.log;
    EXPECT_LT(took, 5.0 * ChildCpuFactor + 30.0) << "the ECU's time-out, the program's start and end, the slave's";
    EXPECT_NE(d.run.log.find("ERROR\t\tXCP: ECU #0 (DemoECU) - Starting DAQ failed\n\t(no answer to START_STOP_SYNCH "
                             "within its time-out of 0.200 s (CAN FD interface 'XCP_FD', master 0x7E0, slave 0x7E8))"),
              std::string::npos)
        << d.run.log;
    EXPECT_NE(d.slaveOut.find("master connected"), std::string::npos) << d.slaveOut;
    EXPECT_EQ(d.slaveOut.find("measurement started"), std::string::npos) << d.slaveOut;
}

} // namespace
