// The example test run XCPDemo over Ethernet against the stand-in slave of DemoECU: the copy's
// XCPParameters pointed at the slave, what the slave saw once the run had ended, and the check
// that the end stopped the measurement and disconnected.
#pragma once

#include "tests/app/ExampleRun_TestUtil.h"
#include "tests/common/XcpSlave_TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

// What the slave saw of a run, taken after it.
struct XcpDemoSlaveEnd {
    bool connectedAfter = true, runningAfter = true; // still connected, a DAQ list still running
    int startStopSynch = 0, disconnects = 0;         // commands of those codes
    int stims = 0, dtos = 0;                         // STIM DTOs taken, DTOs sent
};

inline XcpDemoSlaveEnd slaveEndOf(XcpSlave &slave)
{
    XcpDemoSlaveEnd e;
    e.connectedAfter = slave.Connected();
    e.runningAfter = slave.Running();
    e.startStopSynch = slave.Count(0xDD);
    e.disconnects = slave.Count(0xFE);
    e.stims = slave.StimReceived();
    e.dtos = slave.DtosSent();
    return e;
}

// A prepare step: the copy's XCPParameters name the slave's port, and UDP unless tcp.
inline bool pointAtSlave(const std::filesystem::path &project, int port, bool tcp)
{
    const char *f = "Data/Config/XCPParameters";
    return replaceInProjectFile(f, "Ethernet.Port = 5555", "Ethernet.Port = " + std::to_string(port))(project) &&
           (tcp || replaceInProjectFile(f, "Preferred = tcp", "Preferred = udp")(project));
}

// The end stopped the measurement and disconnected; the slave sent more DTOs than the counter
// had events.
inline void checkSlaveEnd(const XcpDemoSlaveEnd &e, int events)
{
    EXPECT_FALSE(e.runningAfter);
    EXPECT_FALSE(e.connectedAfter);
    EXPECT_EQ(e.startStopSynch, 2) << "START_STOP_SYNCH start, then stop";
    EXPECT_EQ(e.disconnects, 1);
    EXPECT_GT(e.dtos, events);
}
