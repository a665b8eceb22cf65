// The example test run XCPDemo end to end, as a new user meets it: the stand-in slave of the
// example ECU DemoECU listening on 127.0.0.1 (here on a port the system gives, written into the
// copy's XCPParameters), the program run with -dstore over TCP and over UDP. The start connects
// and programs the lists and holds the simulation until the ECU measures; the counter measured at
// the 10 ms event rises by 1 per event, its mapping holds twice that; the STIM list sends Car.v
// every 10 cycles and the slave's echo returns it; the end stops the measurement and disconnects.
#include "tests/app/ExampleRun_TestUtil.h"
#include "tests/app/XcpDemoEthernet_TestUtil.h"
#include "tests/app/XcpDemoMeasure_TestUtil.h"
#include "tests/common/XcpDemoEcu_TestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The run and what the slave saw of it.
struct XcpDemoRun {
    ExampleRun run;
    bool slaveStarted = false;
    XcpDemoSlaveEnd slave;
};

template <bool Tcp> const XcpDemoRun &demoRun()
{
    static const XcpDemoRun r = [] {
        XcpDemoRun d;
        XcpSlave slave(DemoEcu::config(Tcp, 0));
        DemoEcu::install(slave);
        if (!(d.slaveStarted = slave.Start())) return d;
        d.run = runExampleEveryCycle(Tcp ? "vtx-xcpdemo-tcp" : "vtx-xcpdemo-udp", "XCPDemo",
                                     [&](const std::filesystem::path &project) {
                                         return pointAtSlave(project, slave.Port(), Tcp);
                                     });
        d.slave = slaveEndOf(slave);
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
        checkStimCount(d.slave.stims, this->col("Car.v").size(), !Tcp);
        checkSlaveEnd(d.slave, events);
    }
};

using XcpDemoTcp = XcpDemo<true>;
using XcpDemoUdp = XcpDemo<false>;

TEST_F(XcpDemoTcp, MeasuresStimulatesAndStops) { checkMeasurement(); }
TEST_F(XcpDemoUdp, MeasuresStimulatesAndStops) { checkMeasurement(); }

} // namespace
