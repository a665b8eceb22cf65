// The example test run XCPDemo over Ethernet against the stand-in slave of DemoECU: the copy's
// XCPParameters pointed at the slave, what the slave saw once the run had ended, and the check
// that the end stopped the measurement and disconnected.
#pragma once

#include "tests/app/ExampleRun_TestUtil.h"
#include "tests/common/XcpSlave_TestUtil.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// What the slave saw of a run, taken after it.
struct XcpDemoSlaveEnd {
    bool connectedAfter = true, runningAfter = true; // still connected, a DAQ list still running
    int startStopSynch = 0, disconnects = 0;         // commands of those codes
    int stims = 0, dtos = 0;                         // STIM DTOs taken, DTOs sent
    int stimReplaced = -1;                           // STIM values no event of the ECU took
    std::vector<uint32_t> stimStamps;                // the master's time stamps in them [us]
};

inline XcpDemoSlaveEnd slaveEndOf(XcpSlave &slave)
{
    XcpDemoSlaveEnd e;
    e.connectedAfter = slave.Connected();
    e.runningAfter = slave.Running();
    e.startStopSynch = slave.Count(0xDD);
    e.disconnects = slave.Count(0xFE);
    e.stims = slave.StimReceived();
    e.stimReplaced = slave.StimReplaced();
    e.dtos = slave.DtosSent();
    e.stimStamps = slave.StimStamps();
    return e;
}

// The STIM list went out at its period of 10 ms from the measurement's first cycle on, by the
// master's time stamps: a burst (the start phase's cycles run as fast as they go) would put a
// hundred into 10 ms. The core's pacing catches up a lag of up to 50 ms at once (at the
// simulation's start the start phase's), five periods' sends by the simulation's time; with the
// start phase's last send and the cycles around them up to 7 are seen in 10 ms, 10 leave a
// loaded machine room.
inline void checkStimPace(const std::vector<uint32_t> &stamps)
{
    ASSERT_FALSE(stamps.empty());
    size_t most = 0, at = 0;
    for (size_t i = 0, j = 0; i < stamps.size(); i++) {
        while (j < stamps.size() && stamps[j] - stamps[i] < 10000) j++;
        if (j - i > most) most = j - i, at = i;
    }
    EXPECT_LE(most, 10u) << "STIM DTOs sent within 10 ms, from the " << at << "th on";
}

// Every STIM value the master sent was taken by an event of the ECU (which takes one value per
// event of its 10 ms channel): no two sends of the list within 10 ms, by the master's own stamps
// in them (its clock when it sent them), over the whole run. A paced loop runs its cycles in
// bursts of 10 ms; a burst of 11 cycles held two sends of the list 0.1 ms apart, the first never
// echoed (9 to 11 of about 400 in a run).
inline void checkStimTaken(const XcpDemoSlaveEnd &e)
{
    ASSERT_GT(e.stimStamps.size(), 100u);
    uint32_t closest = UINT32_MAX;
    size_t at = 0;
    for (size_t i = 1; i < e.stimStamps.size(); i++)
        if (e.stimStamps[i] - e.stimStamps[i - 1] < closest) closest = e.stimStamps[i] - e.stimStamps[i - 1], at = i;
    EXPECT_GE(closest, 10000u) << "the STIM DTOs " << at - 1 << " and " << at << " (of " << e.stimStamps.size()
                               << ") went out within the ECU's event period of 10 ms";
    EXPECT_EQ(e.stimReplaced, 0) << "STIM values the ECU replaced before an event took them";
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
