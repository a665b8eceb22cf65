// The example test run XCPDemo end to end, as a new user meets it: the stand-in slave of the
// example ECU DemoECU listening on 127.0.0.1 (here on a port the system gives, written into the
// copy's XCPParameters), the program run with -dstore over TCP and over UDP. The start connects
// and programs the lists and holds the simulation until the ECU measures; the counter measured at
// the 10 ms event rises by 1 per event, its mapping holds twice that; the STIM list sends Car.v
// every 10 cycles and the slave's echo returns it; the end stops the measurement and disconnects.
#include "tests/app/ExampleRun_TestUtil.h"
#include "tests/app/XcpDemoMeasure_TestUtil.h"
#include "tests/common/XcpDemoEcu_TestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The run and what the slave saw of it.
struct XcpDemoRun {
    ExampleRun run;
    bool slaveStarted = false, connectedAfter = true, runningAfter = true;
    int startStopSynch = 0, disconnects = 0, stims = 0, dtos = 0;
};

template <bool Tcp> const XcpDemoRun &demoRun()
{
    static const XcpDemoRun r = [] {
        XcpDemoRun d;
        XcpSlave slave(DemoEcu::config(Tcp, 0));
        DemoEcu::install(slave);
        if (!(d.slaveStarted = slave.Start())) return d;
        const std::string port = std::to_string(slave.Port());
        d.run = runExampleEveryCycle(Tcp ? "vtx-xcpdemo-tcp" : "vtx-xcpdemo-udp", "XCPDemo",
                                     [&](const std::filesystem::path &project) {
                                         const char *f = "Data/Config/XCPParameters";
                                         return replaceInProjectFile(f, "Ethernet.Port = 5555",
                                                                     "Ethernet.Port = " + port)(project) &&
                                                (Tcp || replaceInProjectFile(f, "Preferred = tcp",
                                                                             "Preferred = udp")(project));
                                     });
        d.connectedAfter = slave.Connected();
        d.runningAfter = slave.Running();
        d.startStopSynch = slave.Count(0xDD);
        d.disconnects = slave.Count(0xFE);
        d.stims = slave.StimReceived();
        d.dtos = slave.DtosSent();
        slave.Stop();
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
        checkStimCount(d.stims, this->col("Car.v").size(), !Tcp);

        // The end stopped the measurement and disconnected.
        EXPECT_FALSE(d.runningAfter);
        EXPECT_FALSE(d.connectedAfter);
        EXPECT_EQ(d.startStopSynch, 2) << "START_STOP_SYNCH start, then stop";
        EXPECT_EQ(d.disconnects, 1);
        EXPECT_GT(d.dtos, events);
    }
};

using XcpDemoTcp = XcpDemo<true>;
using XcpDemoUdp = XcpDemo<false>;

TEST_F(XcpDemoTcp, MeasuresStimulatesAndStops) { checkMeasurement(); }
TEST_F(XcpDemoUdp, MeasuresStimulatesAndStops) { checkMeasurement(); }

} // namespace
