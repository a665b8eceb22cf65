// The example test run XCPDemo end to end, as a new user meets it: the stand-in slave of the
// example ECU DemoECU listening on 127.0.0.1 (here on a port the system gives, written into the
// copy's XCPParameters), the program run with -dstore over TCP and over UDP. The start connects
// and programs the lists and holds the simulation until the ECU measures; the counter measured at
// the 10 ms event rises by 1 per event, its mapping holds twice that; the STIM list sends Car.v
// every 10 cycles (in the start phase every 10 ms) and the slave's echo returns it; the end stops
// the measurement and disconnects; also in real-time mode. Every STIM value sent is taken by
// an event of the ECU: no two sends of the list within its event period. The ECU's measurement
// file holds the samples of the run's simulation phase, in either pacing.
#include "tests/app/ExampleRun_TestUtil.h"
#include "tests/app/XcpDemoEthernet_TestUtil.h"
#include "tests/app/XcpDemoMeasure_TestUtil.h"
#include "tests/common/XcpDemoEcu_TestUtil.h"
#include "tests/core/store/MdfReader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The run and what the slave saw of it.
struct XcpDemoRun {
    ExampleRun run;
    bool slaveStarted = false;
    XcpDemoSlaveEnd slave;
    std::vector<int> stored; // the counters of the ECU's measurement file, in order
};

// A prepare step: the ECU's measurement file goes to file (outside the copy, which goes with the
// run).
bool ecuFileTo(const std::filesystem::path &project, const std::filesystem::path &file)
{
    std::ofstream out(project / "Data" / "Config" / "XCPParameters", std::ios::app);
    out << "\nECU.0.SaveFile = " << file.string() << "\n";
    return bool(out);
}

// The counters of the 10 ms list's group ("Counter") in an MDF file, in order.
std::vector<int> storedCounters(const std::filesystem::path &file)
{
    std::vector<int> v;
    const mdfread::File f = mdfread::Read(file.string());
    for (const mdfread::Group &g : f.Groups)
        if (const mdfread::Channel *c = g.Find("Counter")) {
            for (uint64_t k = 0; k < g.CycleCount; k++) v.push_back((int)g.Int(*c, k));
            break;
        }
    return v;
}

// Rt: in real-time mode (-rt), the test run named on the command line as the others: its start
// runs in the main thread, which holds the cycle while it waits for the ECU.
template <bool Tcp, bool Rt = false> const XcpDemoRun &demoRun()
{
    static const XcpDemoRun r = [] {
        XcpDemoRun d;
        XcpSlave slave(DemoEcu::config(Tcp, 0));
        DemoEcu::install(slave);
        if (!(d.slaveStarted = slave.Start())) return d;
        std::string ecuDir = "/tmp/vtx-xcpdemo-ecu-XXXXXX";
        if (mkdtemp(ecuDir.data()) == nullptr) return d;
        const std::filesystem::path ecuFile = std::filesystem::path(ecuDir) / "DemoECU.mf4";
        d.run = runExampleEveryCycle(Rt ? "vtx-xcpdemo-rt" : Tcp ? "vtx-xcpdemo-tcp" : "vtx-xcpdemo-udp", "XCPDemo",
                                     [&](const std::filesystem::path &project) {
                                         return pointAtSlave(project, slave.Port(), Tcp) &&
                                                ecuFileTo(project, ecuFile) &&
                                                (!Rt || lenientCycleTime(project, "XCPDemo"));
                                     },
                                     Rt ? realTimeOptions() : std::vector<std::string>{});
        d.slave = slaveEndOf(slave);
        slave.Stop();
        d.stored = storedCounters(ecuFile);
        std::filesystem::remove_all(ecuDir);
        return d;
    }();
    return r;
}
template <bool Tcp> const ExampleRun &exampleRunOf() { return demoRun<Tcp>().run; }

template <bool Tcp> class XcpDemo : public CleanExampleRunFixture<exampleRunOf<Tcp>, 3900> {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(demoRun<Tcp>().slaveStarted) << "the stand-in slave could not listen";
        CleanExampleRunFixture<exampleRunOf<Tcp>, 3900>::SetUp();
    }

    void checkMeasurement()
    {
        const XcpDemoRun &d = demoRun<Tcp>();
        int events = 0;
        checkDemoMeasurement({this->col("XCP.DemoECU.SessionStatus"), this->col("XCP.DemoECU.M.Counter"),
                              this->col("XCP.DemoECU.M.Twice"), this->col("XCP.DemoECU.DAQ.0.Timestamp"),
                              this->col("XCP.DemoECU.M.Echo"), this->col("Car.v")},
                             &events);
        if (this->HasFatalFailure()) return;
        checkStimCount(d.slave.stims, this->col("Car.v").size(), !Tcp, stimReplacedOf(d.run.log));
        checkStimPace(d.slave.stimStamps);
        checkStimTaken(d.slave);
        checkSlaveEnd(d.slave, events);
        checkStoredInTheRun(d.stored, this->col("XCP.DemoECU.M.Counter"));
    }
};

using XcpDemoTcp = XcpDemo<true>;
using XcpDemoUdp = XcpDemo<false>;

TEST_F(XcpDemoTcp, MeasuresStimulatesAndStops) { checkMeasurement(); }
TEST_F(XcpDemoUdp, MeasuresStimulatesAndStops) { checkMeasurement(); }

// The same run in real-time mode, named on the command line: the start connected, measured and
// stored as in the accelerated run. The start's wait advanced nothing while it held the cycle:
// the ECU answered CONNECT, the answer was never read and the start ended with "Cannot connect
// (Timeout)". Its late cycles on a loaded machine are warned of, nothing else.
const ExampleRun &realTimeRun() { return demoRun<true, true>().run; }

class XcpDemoRealTime : public ExampleRunFixture<realTimeRun, 3900> {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE((demoRun<true, true>().slaveStarted)) << "the stand-in slave could not listen";
        ExampleRunFixture<realTimeRun, 3900>::SetUp();
    }
};

TEST_F(XcpDemoRealTime, MeasuresStimulatesAndStopsFromTheCommandLine)
{
    const XcpDemoRun &d = demoRun<true, true>();
    EXPECT_EQ(problemsBeyondCycleTime(d.run.log), "") << d.run.log;
    int events = 0;
    checkDemoMeasurement({col("XCP.DemoECU.SessionStatus"), col("XCP.DemoECU.M.Counter"), col("XCP.DemoECU.M.Twice"),
                          col("XCP.DemoECU.DAQ.0.Timestamp"), col("XCP.DemoECU.M.Echo"), col("Car.v")},
                         &events, true);
    if (HasFatalFailure()) return;
    // the list every 10 ms of the host's clock from the measurement's start to its stop, the
    // real-time start and end phases among them
    ASSERT_GT(d.slave.stimStamps.size(), 300u);
    const double span = (d.slave.stimStamps.back() - d.slave.stimStamps.front()) * 1e-6;
    EXPECT_GE(d.slave.stims, (int)(0.8 * span / 0.010)) << "over " << span << " s";
    checkStimTaken(d.slave);
    checkSlaveEnd(d.slave, events);
    checkStoredInTheRun(d.stored, col("XCP.DemoECU.M.Counter"));
}

// The ECU lost as the cycles start its measurement: it answers its START_STOP_SYNCH no more, and
// over TCP goes at it (its socket closed). The program's
// start phase, held until the ECU measures, ends with the error that names the ECU, the command
// and the transport, within the ECU's time-out of 5 s, and the program ends with it; no result
// file has rows the ECU never measured.
template <bool Tcp> void lostAtTheStart()
{
    XcpSlave slave(DemoEcu::config(Tcp, 0));
    DemoEcu::install(slave);
    slave.AddFault({XcpFault::NoAnswer, 0xDD, 1000});
    ASSERT_TRUE(slave.Start()) << "the stand-in slave could not listen";
    const int port = slave.Port();
    std::atomic<bool> done{false};
    std::thread pull([&] {
        while (Tcp && !done && slave.Count(0xDD) == 0) usleep(1000);
        if (Tcp && !done) slave.Stop();
    });
    const auto t0 = std::chrono::steady_clock::now();
    const ExampleRun run = runExampleEveryCycle(Tcp ? "vtx-xcplost-tcp" : "vtx-xcplost-udp", "XCPDemo",
                                                [&](const std::filesystem::path &project) {
                                                    return pointAtSlave(project, port, Tcp);
                                                });
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    done = true;
    pull.join();
    slave.Stop();
    EXPECT_TRUE(WIFEXITED(run.status)) << "not killed after the wait: " << run.log;
    EXPECT_NE(WEXITSTATUS(run.status), 0) << run.log;
    EXPECT_LT(took, 5.0 * ChildCpuFactor + 15.0) << "the ECU's time-out and the program's start and end";
    const std::string want = std::string("ERROR\t\tXCP: ECU #0 (DemoECU) - Starting DAQ failed\n\t(no answer to START_STOP_SYNCH") +
                             (Tcp ? ": the ECU closed the connection (TCP 127.0.0.1:" : " within its time-out of 0.200 s (UDP 127.0.0.1:") +
                             std::to_string(port) + "))";
    EXPECT_NE(run.log.find(want), std::string::npos) << run.log;
    EXPECT_GE(slave.Count(0xDD), 1) << "lost at the start, not before";
}

TEST(XcpDemoLostAtTheStart, OverTcpTheStartEndsWithAnError) { lostAtTheStart<true>(); }
TEST(XcpDemoLostAtTheStart, OverUdpTheStartEndsWithAnError) { lostAtTheStart<false>(); }

} // namespace
