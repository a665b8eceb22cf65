// What the example ECU DemoECU measures and echoes in the XCP example runs, over Ethernet or CAN:
// the session measuring from the first stored cycle, the counter of the 10 ms event one more per
// event of the ECU's own clock (time stamps of 1 us) with its mapping twice that in the same
// cycle, and the car's speed sent by the STIM list every 10 cycles coming back as the echo.
#pragma once

#include "tests/app/RealTime_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

// The quantities of one run, as stored every cycle.
struct XcpDemoColumns {
    const std::vector<double> &sessionStatus, &counter, &twice, &timestamp, &echo, &v;
};

// Checks the run's measurement and echo and sets the number of the counter's events. A fatal
// failure returns early (callers check HasFatalFailure()). In real-time mode (realTime) the list
// is due every 10 ms of the host's clock, which late cycles and those that catch up after them
// put some cycles off the run's own tens.
inline void checkDemoMeasurement(const XcpDemoColumns &c, int *events, bool realTime = false)
{
    *events = 0;
    ASSERT_FALSE(c.sessionStatus.empty());
    for (size_t i = 0; i < c.sessionStatus.size(); i++)
        ASSERT_EQ(c.sessionStatus[i], 80) << "measuring from the first cycle on: " << i;

    // A packet that came twice would not change the counter's steps, but would count twice in
    // the slave's own figures the callers check against the events.
    for (size_t i = 1; i < c.counter.size(); i++) {
        ASSERT_EQ(c.twice[i], 2 * c.counter[i]) << i;
        if (c.counter[i] == c.counter[i - 1]) {
            ASSERT_EQ(c.timestamp[i], c.timestamp[i - 1]) << i;
            continue;
        }
        // The list's time stamp reads 0 until the run's first list arrives, while the values keep
        // what the start phase measured: on a loaded machine that list may come some cycles into
        // the run, and the step from no stamp says nothing about the events between; nor is it
        // counted as events, since it holds every event from the slave's start on, before the
        // list ran and sent anything (the callers hold the events to the DTOs sent). The stamp
        // is the slave's 4-byte clock of 1 us, which wraps every 71.6 minutes of the host's
        // clock: the step is taken modulo 2^32.
        if (c.timestamp[i - 1] != 0) {
            const double step = std::fmod(c.timestamp[i] - c.timestamp[i - 1] + 4294967296.0, 4294967296.0);
            ASSERT_EQ(c.counter[i] - c.counter[i - 1], std::lround(step / 10000.0)) << i;
            *events += (int)(c.counter[i] - c.counter[i - 1]);
        }
    }
    EXPECT_GT(*events, 300) << "about 400 in 4 s";

    // The echo is the speed of an earlier cycle, sent every 10 cycles: the cycles whose speed came
    // back lie 10 cycles (or a multiple) apart. The start speed, held over the start phase, may
    // come back from a cycle before the first stored one.
    std::set<size_t> sent;
    for (size_t i = 0; i < c.echo.size(); i++) {
        if (c.echo[i] == 0 || (float)c.echo[i] == (float)c.v[0]) {
            ASSERT_TRUE(sent.empty()) << "a speed once there is followed by later ones: " << i;
            continue;
        }
        size_t j = i;
        while (j > 0 && i - j < 500 && (float)c.v[j] != (float)c.echo[i]) j--;
        ASSERT_EQ((float)c.v[j], (float)c.echo[i]) << "the echo in cycle " << i << " was sent before";
        if (!sent.empty() && !realTime) {
            ASSERT_EQ((j - *sent.begin()) % 10, 0u) << i;
        }
        sent.insert(j);
    }
    // How many of the speeds sent come back depends on how soon the slave's thread answers on a
    // loaded machine: the bound asks for a working echo, the spacing above for the right one.
    EXPECT_GT(sent.size(), 100u) << "a new speed at many events (about 400 on an idle machine)";
}

// The ECU's measurement file (its samples stamped in simulation time) holds the samples of the
// run's simulation phase, whatever the pacing: each counter of the 10 ms list once, rising, from
// the counter the run's first stored cycle measured to the one its last measured (and the sample
// its last cycle took behind that row). In real-time mode the file held the start phase's and
// the end phase's samples too: twice as many, from before the first to seconds after the last.
inline void checkStoredInTheRun(const std::vector<int> &stored, const std::vector<double> &counter)
{
    ASSERT_FALSE(counter.empty());
    ASSERT_GT(stored.size(), 300u) << "about 400 in 4 s";
    EXPECT_GE(stored.front(), counter.front()) << "a sample of the start phase";
    EXPECT_LE(stored.back(), counter.back() + 1) << "a sample of the end phase";
    EXPECT_LE(stored.size(), (size_t)(counter.back() + 1 - counter.front() + 1));
    for (size_t k = 1; k < stored.size(); k++) ASSERT_GT(stored[k], stored[k - 1]) << "once each, in order: " << k;
}

// The STIM DTOs the slave took over a run of cycles stored cycles: the list every 10 cycles, sent
// in the start and end phases too (their length depends on the machine's load: over a second in
// the sanitizer build). On a loaded machine the slave counted a few fewer than a tenth of the
// stored cycles; over UDP (lossy) its socket drops what its starved thread does not take in time.
// The lower bounds leave that room and still catch a list that is not sent; the upper bound
// catches a list sent every cycle or every other one, or each frame twice.
// The values the master replaced by newer ones before they went out (replaced) count as sent:
// a paced loop runs its cycles in bursts of 10 ms, most of 10 cycles, some of 11, on a loaded
// machine many; a burst that holds two sends of the list lets one go out, the ECU taking one
// value per event.
inline void checkStimCount(int stims, size_t cycles, bool lossy, int replaced = 0)
{
    const int n = (int)cycles;
    EXPECT_GE(stims + replaced, lossy ? n / 20 : n / 10 - 10) << "every 10 cycles, " << replaced << " replaced";
    EXPECT_LE(stims, n / 5) << "every 10 cycles, the start and end phases too";
}

// The STIM values the master replaced by newer ones before they went out in a run, by its log
// ("XCP ECU #0 (DemoECU): <n> STIM values replaced ..." at the run's end, none without it).
inline int stimReplacedOf(const std::string &log)
{
    const std::string head = "XCP ECU #0 (DemoECU): ";
    for (size_t at = log.find(head); at != std::string::npos; at = log.find(head, at + 1)) {
        const size_t n = at + head.size();
        const size_t end = log.find(" STIM value", n);
        if (end != std::string::npos && end > n && log.find_first_not_of("0123456789", n) == end)
            return std::stoi(log.substr(n, end - n));
    }
    return 0;
}

