// Tests of the time module: start-up selection of real-time mode and "-env" arguments, the
// cycle timer's period, missed-tick counting and pacing, the wall-clock conversions, local date
// texts, sleeping granularity and the process figures.
#include "core/rt/SysTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sched.h>
#include <string>
#include <vector>

namespace {

// Restores the mode and stops any timer a test left running.
class SysTimeTest : public ::testing::Test {
  protected:
    void SetUp() override { savedRT = VK_RT_active; }
    void TearDown() override
    {
        VK_RT_active = 1;
        SysStopTimer();
        VK_RT_active = savedRT;
        unsetenv("VK_RT_ACTIVE");
    }
    int savedRT = 0;
};

// SysInitRT on a writable copy of args; returns the argument vector as the caller sees it.
std::vector<std::string> initRT(std::vector<std::string> args)
{
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = (int)args.size();
    char **pv = argv.data();
    SysInitRT(nullptr, &argc, &pv);
    std::vector<std::string> seen;
    for (int i = 0; i < argc; ++i) seen.emplace_back(pv[i]);
    return seen;
}

} // namespace

TEST_F(SysTimeTest, EnvArgumentsReachTheEnvironmentAndArgumentsStay)
{
    unsetenv("VTX_TEST_A");
    unsetenv("VTX_TEST_B");
    std::vector<std::string> args = {"prog", "-env", "VTX_TEST_A=1", "-x", "-env", "VTX_TEST_B=2"};
    EXPECT_EQ(initRT(args), args);
    ASSERT_NE(getenv("VTX_TEST_A"), nullptr);
    ASSERT_NE(getenv("VTX_TEST_B"), nullptr);
    EXPECT_STREQ(getenv("VTX_TEST_A"), "1");
    EXPECT_STREQ(getenv("VTX_TEST_B"), "2");
    // A trailing "-env" without a value is left alone.
    EXPECT_EQ(initRT({"prog", "-env"}).size(), 2u);
    unsetenv("VTX_TEST_A");
    unsetenv("VTX_TEST_B");
}

TEST_F(SysTimeTest, RealTimeModeSelection)
{
    struct Case {
        const char *env; // VK_RT_ACTIVE, NULL: unset
        std::vector<std::string> args;
        int expected;
    };
    const Case cases[] = {
        {nullptr, {"prog"}, 0},
        {nullptr, {"prog", "-rt"}, 1},
        {"1", {"prog"}, 1},
        {"0", {"prog"}, 0},
        {"1", {"prog", "-nort"}, 0},            // the switch beats the environment
        {nullptr, {"prog", "-rt", "-nort"}, 0}, // the last switch wins
        {nullptr, {"prog", "-env", "VK_RT_ACTIVE=1"}, 1},
    };
    for (const Case &c : cases) {
        if (c.env != nullptr)
            setenv("VK_RT_ACTIVE", c.env, 1);
        else
            unsetenv("VK_RT_ACTIVE");
        initRT(c.args);
        EXPECT_EQ(VK_RT_active, c.expected) << (c.env ? c.env : "(unset)") << " " << c.args.size();
    }
}

TEST_F(SysTimeTest, TimerPeriodIsTheStepInWholeMilliseconds)
{
    VK_RT_active = 1;
    const struct {
        double step, period;
    } cases[] = {{0.001, 0.001}, {0.0025, 0.003}, {0.010, 0.010}, {0.0004, 0.001}};
    for (auto c : cases) {
        SysStartTimer(c.step);
        EXPECT_NEAR(SysGetTimerPeriod(), c.period, 1e-12) << c.step;
        SysSetTimer(c.step * 2);
        EXPECT_NEAR(SysGetTimerPeriod(), std::max(0.001, std::round(c.step * 2000) / 1000), 1e-12);
        EXPECT_EQ(SysStopTimer(), 0);
        EXPECT_EQ(SysGetTimerPeriod(), 0.0);
    }
    EXPECT_EQ(SysStopTimer(), -1); // nothing running
}

TEST_F(SysTimeTest, AcceleratedModeHasNoTimer)
{
    VK_RT_active = 0;
    SysStartTimer(0.001);
    EXPECT_EQ(SysGetTimerPeriod(), 0.0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(SysWaitForTimer(), 0);
    EXPECT_EQ(SysStopTimer(), 0);
}

TEST_F(SysTimeTest, OverrunReportsMissedTicksThenCatchesUp)
{
    VK_RT_active = 1;
    SysStartTimer(1000.0); // no real tick during the test: ticks are made by hand
    for (int i = 0; i < 4; ++i) SysTimerTick();
    double t0 = SysGetTime();
    EXPECT_EQ(SysWaitForTimer(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(SysWaitForTimer(), 0);
    EXPECT_LT(SysGetTime() - t0, 1.0); // every one of them returned at once
    SysTimerTick();
    EXPECT_EQ(SysWaitForTimer(), 0); // a single tick is the expected one
    double t1 = SysGetTime();
    EXPECT_EQ(SysStopTimer(), 0); // the sleeping timer thread stops at once
    EXPECT_LT(SysGetTime() - t1, 1.0);
}

TEST_F(SysTimeTest, TimerPacesTheLoopWithoutDrift)
{
    VK_RT_active = 1;
    SysStartTimer(0.001);
    SysWaitForTimer(); // align to a tick
    const int n = 100;
    double t0 = SysGetTime();
    int missed = 0;
    for (int i = 0; i < n; ++i) missed += SysWaitForTimer();
    double elapsed = SysGetTime() - t0;
    // n ticks take n ms of real time (minus the catch-up after missed ones); generous upper
    // bound for a loaded machine.
    EXPECT_GE(elapsed + missed * 0.001, n * 0.001 * 0.9);
    EXPECT_LT(elapsed, 5.0);
    EXPECT_EQ(SysStopTimer(), 0);
}

TEST_F(SysTimeTest, WaitWithoutTimerInRealTimeModeDoesNotBlockForever)
{
    VK_RT_active = 1;
    EXPECT_EQ(SysWaitForTimer(), 0); // never started: returns
}

TEST(SysTime, FileTimeConversion)
{
    const uint64_t epoch1970 = 116444736000000000ull; // 100 ns ticks from 1601 to 1970
    EXPECT_EQ(SysFileTimeToUTC(epoch1970), 0.0);
    const uint64_t exact = epoch1970 + 1700000000ull * 10000000ull;
    double t = SysFileTimeToUTC(exact);
    EXPECT_EQ(t, 1700000000.0);
    EXPECT_EQ(t, std::floor(t));
    EXPECT_DOUBLE_EQ(SysFileTimeToUTC(exact + 5000000), 1700000000.5);
    EXPECT_NEAR(SysFileTimeToUTC(exact + 1), 1700000000.0000001, 1e-7);
}

TEST(SysTime, ClocksAgree)
{
    SysInit();
    int64_t s1970 = SysGetTime1970();
    double utc = SysGetTimeUTC();
    EXPECT_NEAR(utc, (double)s1970, 2.0);
    EXPECT_NEAR((double)SysGetTime1970(), (double)time(nullptr), 1.0);

    double t = SysGetTime();
    int64_t us = SysGetUTime();
    EXPECT_NEAR((double)us * 1e-6, t, 0.5);
    EXPECT_EQ(PerfFrequency, 1000000000);
    EXPECT_DOUBLE_EQ(PerfTimer2s, 1e-9);
    EXPECT_DOUBLE_EQ(PerfTimer2us, 1e-3);

    int32_t prev = (int32_t)(uint32_t)(uint64_t)SysGetUTime();
    int32_t d = SysGetDeltaUTime(&prev);
    EXPECT_GE(d, 0);
    EXPECT_LT(d, 1000000);
    // The difference is taken in 32 bits, so it stays right across the wrap of the reading.
    int32_t before = (int32_t)((uint32_t)prev - 100u);
    int32_t delta = SysGetDeltaUTime(&before);
    EXPECT_GE(delta, 100);
    EXPECT_LT(delta, 1000000);
}

TEST(SysTime, LocalDateStrings)
{
    char buf[64];
    time_t now = time(nullptr);
    char expect[64];
    strftime(expect, sizeof expect, "%Y%m%d", localtime(&now));
    EXPECT_EQ(GetLocalDateStr(buf, sizeof buf, "%Y%m%d", nullptr), buf);
    EXPECT_EQ(strlen(buf), 8u);
    EXPECT_STREQ(buf, expect); // (fails only across midnight)

    const char *tz = getenv("TZ");
    std::string savedTZ = tz ? tz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    int32_t t = 86400 + 3661; // 1970-01-02 01:01:01
    EXPECT_STREQ(GetLocalDateStr(buf, sizeof buf, "%Y%m%d_%H%M%S", &t), "19700102_010101");
    EXPECT_STREQ(GetLocalDateStr(buf, 5, "%Y%m%d", &t), ""); // does not fit
    if (tz)
        setenv("TZ", savedTZ.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

namespace {

// The time this thread has waited, runnable, for a CPU (the kernel's run-queue delay), in
// seconds; 0 where the kernel does not keep it.
double runQueueWait()
{
    FILE *fp = fopen("/proc/thread-self/schedstat", "r");
    if (fp == nullptr) return 0.0;
    unsigned long long onCpu = 0, waited = 0;
    int n = fscanf(fp, "%llu %llu", &onCpu, &waited);
    fclose(fp);
    return n == 2 ? (double)waited * 1e-9 : 0.0;
}

} // namespace

TEST(SysTime, SleepGranularityIsWholeMilliseconds)
{
    // Below one millisecond only the time slice is given up: a real sleep never takes less than
    // its millisecond, while giving up the slice can. On a loaded machine a yield may well wait
    // for other processes' slices: that wait is the load, not the call, so it is left out of the
    // call's time (the thread is runnable all through it, while a sleep is not). The quickest of
    // up to 500 calls counts, stopping at the first quick one.
    auto quickest = [](auto call, int tries) {
        double best = 1e9;
        for (int i = 0; i < tries && best >= 0.001; ++i) {
            // (the wait is read inside the timed span, so only waits within it are left out)
            double t0 = SysGetTime(), w0 = runQueueWait();
            call();
            double w1 = runQueueWait(), t1 = SysGetTime();
            best = std::min(best, (t1 - t0) - (w1 - w0));
        }
        return best;
    };
    EXPECT_LT(quickest([] { SysUSleep(999); }, 500), 0.001);
    EXPECT_LT(quickest([] { SysSleep(0.0009); }, 500), 0.001);
    // (a sleep's own millisecond is no run-queue wait: the check holds with the wait left out)
    EXPECT_GE(quickest([] { SysUSleep(1000); }, 20), 0.001);
    double t0 = SysGetTime();
    SysUSleep(2000);
    EXPECT_GE(SysGetTime() - t0, 0.002);
}

TEST(SysTime, ProcessFigures)
{
    SysInit();
    int64_t before = SysGetMemUsed2();
    ASSERT_GT(before, 0);
    const size_t size = 64u << 20;
    auto *block = (char *)malloc(size);
    ASSERT_NE(block, nullptr);
    memset(block, 1, size); // make it resident
    int64_t after = SysGetMemUsed2();
    EXPECT_GE(after - before, (int64_t)(48u << 20));
    // (the two readings are moments apart: allow for a little change between them)
    EXPECT_NEAR((double)SysGetMemUsed(), (double)std::min<int64_t>(SysGetMemUsed2(), 2147483647),
                4 << 20);
    free(block);

    EXPECT_EQ(_SysGetMemFree(), 2147483647);
    EXPECT_EQ(_SysGetStackFree(), 2147483647);
    EXPECT_EQ(_SysGetStackFree2(), 2147483647);

    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    uint32_t mask = 0;
    for (int i = 0; i < 32; ++i)
        if (CPU_ISSET(i, &set)) mask |= 1u << i;
    EXPECT_EQ(SysGetAffinityMask(), mask);
    EXPECT_EQ(SysChangingWaitLoopFuncAllowed(), 1);
    EXPECT_EQ(SysCheckClock(), 0.0);
}
