// Sensor cycle control and worker threads: which steps compute, when a result held back by a
// latency is published, and the hand-over to a worker thread (busy, failed, refused workers).
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "core/rt/VKThread.h"
#include "sensors/SensorCycle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Report {
    double t;
    std::string text;
};
// Shared by the tests and emptied in SetUp. Entries stay in arrival order, which the tests rely on
// when they check messages by index.
std::vector<Report> Reports;
double Now = 0.0; // simulation time of the step being run, stamped on each report

// Keeps whatever is not an info message, so a test can also prove silence with an empty list. The
// text is copied into the report, so the pointer need not outlive the call.
int hook(int, const char *text, int kind)
{
    if (kind != LogKind_Info) Reports.push_back({Now, text});
    return 1;
}

class SensorCycle : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { VKTh_Init(); }
    void SetUp() override
    {
        Reports.clear();
        Now = 0.0;
        LogOutputHook = hook;
    }
    void TearDown() override
    {
        // Frees the workers a test left behind, since several tests end without terminating
        // theirs. The pool test counts on this, as it expects its first id to be 0.
        sensorParallelization_cleanup();
        LogOutputHook = nullptr;
    }
};

// A published result: when, and the trigger time of the calculation it came from.
struct Pub {
    double t, from;
};

// The step sequence of a sensor with latency, computing inline.
std::vector<Pub> runInline(tSensorCycleControl &c, double dt, int steps)
{
    std::vector<Pub> pubs;
    // Trigger time of the calculation whose result is waiting; -1 means nothing was calculated
    // yet.
    double held = -1.0;
    for (int i = 0; i < steps; ++i) {
        const double t = i * dt;
        Now = t;
        int trig = 0, out = 0;
        Sensor_CycleControl_CheckOutputAndTrigger(&c, t, &trig, &out);
        if (trig) {
            // The old result goes out before the new calculation replaces it. With a latency of
            // one cycle both fall in the same step: at 0.1 s the result from 0 is published, then
            // held becomes 0.1.
            if (out) pubs.push_back({t, held});
            held = t;
        }
        // This second check covers results that fall due between triggers. It has to write out
        // afresh, because a 1 left from the call above would publish the same step twice.
        Sensor_CycleControl_CheckIfOutputCycle(&c, t, &out);
        if (out) pubs.push_back({t, held});
    }
    return pubs;
}

// GetTrigger takes no time argument: it counts its own calls, so it has to be called exactly once
// per step. With 50 ms cycles and a 20 ms offset at 10 ms steps, the due calls are 2, 7 and 12.
TEST_F(SensorCycle, TriggerStepsFromCycleTimeAndOffset)
{
    const struct {
        double dt, cycle_ms, offset_ms;
        std::vector<int> due; // the first due steps, counting the first call as 0
    } cases[] = {
        {0.001, 10, 0, {0, 10, 20, 30}},
        {0.010, 15, 0, {0, 1, 2, 3}},     // 1.5 steps per cycle: every step
        {0.001, 100, 30, {30, 130, 230}}, // 30 ms is not quite 30 steps in binary
        {0.010, 50, 20, {2, 7, 12}},
    };
    for (const auto &k : cases) {
        // Has to be set before SetParam, which converts the milliseconds into whole steps using
        // this step size.
        SimCore.DeltaT = k.dt;
        tSensorCycleControl c{};
        ASSERT_EQ(Sensor_CycleControl_SetParam(&c, k.cycle_ms, k.offset_ms, 0, 0, 0, "S"), 0);
        std::vector<int> due;
        // The limit of 1000 calls ends the loop if the control never triggers; the list is then
        // too short and the comparison fails.
        for (int i = 0; due.size() < k.due.size() && i < 1000; ++i)
            if (Sensor_CycleControl_GetTrigger(&c)) due.push_back(i);
        EXPECT_EQ(due, k.due) << k.cycle_ms << " ms at " << k.dt;
    }

    // With the sixth argument set to 1 the control does not trigger by itself. DeltaT is still 10
    // ms from the last case, so each of the 30 calls spans a full cycle and would otherwise be
    // due.
    tSensorCycleControl ext{};
    Sensor_CycleControl_SetParam(&ext, 10, 0, 0, 0, 1, "S");
    for (int i = 0; i < 30; ++i) EXPECT_EQ(Sensor_CycleControl_GetTrigger(&ext), 0);
}

TEST_F(SensorCycle, BadSetUpChangesNothing)
{
    SimCore.DeltaT = 0.001;
    tSensorCycleControl c{};
    ASSERT_EQ(Sensor_CycleControl_SetParam(&c, 20, 5, 1, 2, 0, "S"), 0);
    EXPECT_DOUBLE_EQ(c.CycleTime, 0.020);
    // Latencies are given in cycles and stored in seconds, less half of the 1 ms step: 1 * 20 ms -
    // 0.5 ms = 19.5 ms. The margin keeps a step time that rounds to just under 20 ms from missing
    // its output.
    EXPECT_DOUBLE_EQ(c.LatencyTime, 0.0195);
    EXPECT_DOUBLE_EQ(c.LatencyTime2, 0.0395);
    EXPECT_EQ(c.StepsPerCycle, 20);
    EXPECT_EQ(c.StepCounter, 5);
    const tSensorCycleControl before = c;
    EXPECT_EQ(Sensor_CycleControl_SetParam(nullptr, 20, 0, 1, 1, 0, "S"), -1);
    // Each row holds cycle time, offset and the two latencies, with one value out of range. NAN
    // needs its own row because it compares false with everything, so a plain "not positive" test
    // would let it pass.
    const double bad[][4] = {{0, 0, 1, 1},   {-10, 0, 1, 1},   {10, -1, 1, 1},
                             {10, 0, -1, 1}, {10, 0, 1, -0.5}, {NAN, 0, 1, 1}};
    for (const auto &b : bad) {
        // The flag and the name differ from the accepted set-up, so even a partial write before
        // the rejection would show in the byte comparison.
        EXPECT_EQ(Sensor_CycleControl_SetParam(&c, b[0], b[1], b[2], b[3], 1, "X"), -1);
        EXPECT_EQ(std::memcmp(&c, &before, sizeof c), 0) << b[0] << " " << b[1];
    }
}

TEST_F(SensorCycle, LatencyOfOneCyclePublishesWithTheNextTrigger)
{
    SimCore.DeltaT = 0.001;
    tSensorCycleControl c{};
    Sensor_CycleControl_SetParam(&c, 100, 0, 1, 1, 0, "Rad0");
    // Step 300 is the fourth trigger, at 0.3 s. It releases the third result, while its own stays
    // held, hence three publications.
    const auto pubs = runInline(c, 0.001, 301);
    ASSERT_EQ(pubs.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(pubs[k].t, 0.1 * (k + 1), 1e-9);
        EXPECT_NEAR(pubs[k].from, 0.1 * k, 1e-9);
    }
    EXPECT_TRUE(Reports.empty());
}

TEST_F(SensorCycle, LatencyAboveOneCycleSkipsATrigger)
{
    SimCore.DeltaT = 0.001;
    tSensorCycleControl c{};
    Sensor_CycleControl_SetParam(&c, 100, 0, 1.5, 1.5, 0, "Rad0");
    // The 0.1 s trigger finds the result from 0 still held until 0.15 s, so the next calculation
    // starts at 0.2 s. The run stops right on the third calculation, at 0.4 s.
    const auto pubs = runInline(c, 0.001, 401);
    // Calculations start at 0, 0.2, 0.4; each published 150 ms later; 0.1 and 0.3 skipped.
    ASSERT_EQ(pubs.size(), 2u);
    EXPECT_NEAR(pubs[0].t, 0.15, 1e-9);
    EXPECT_NEAR(pubs[0].from, 0.0, 1e-9);
    EXPECT_NEAR(pubs[1].t, 0.35, 1e-9);
    EXPECT_NEAR(pubs[1].from, 0.2, 1e-9);
    ASSERT_EQ(Reports.size(), 2u);
    for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR(Reports[k].t, 0.1 + 0.2 * k, 1e-9);
        EXPECT_EQ(Reports[k].text, "Rad0: calculation trigger was skipped!");
    }
    EXPECT_EQ(c.OutputPending, 1); // the 0.4 calculation is still held
}

// A calculation that holds until released.
std::atomic<bool> Release{false};
std::atomic<int> Calls{0};
// Keeps the worker busy for as long as the test wants, independent of machine speed. The flag is
// atomic so that the worker sees the change made by the test thread.
int busyCalc(void *)
{
    ++Calls;
    while (!Release) std::this_thread::yield();
    return 1;
}
// Returning 0 marks a failure, 1 a success. It serves both as a calculation and as an init
// function.
int failCalc(void *)
{
    return 0;
}
int okCalc(void *)
{
    return 1;
}

// One calculation started at 0 is never finished during 21 steps. At 10 ms it is past the first
// latency (9.5 ms), so only the trigger is skipped; at 20 ms it is past the second (19.5 ms),
// which adds the violation.
TEST_F(SensorCycle, BusyWorkerIsACycleTimeViolation)
{
    SimCore.DeltaT = 0.001;
    Release = false;
    tSensorCycleControl c{};
    Sensor_CycleControl_SetParam(&c, 10, 0, 1, 2, 0, "Cam0"); // latencies 9.5 ms, 19.5 ms
    const int w = sensorParallelization_createThread(busyCalc, nullptr, nullptr, nullptr,
                                                     c.LatencyTime, c.LatencyTime2, 0, nullptr, 0);
    ASSERT_GE(w, 0);
    EXPECT_EQ(sensorParallelization_checkThreadState(w, 0.0), SensorWorker_NotTriggered);
    int started = 0;
    for (int i = 0; i <= 20; ++i) {
        Now = i * 0.001;
        int trig = 0, out = 0;
        // Returns 0 even in the step with the violation: an overrun is reported, but does not fail
        // the step.
        ASSERT_EQ(Sensor_CycleControl_CheckOutputAndTriggerThreaded(&c, w, Now, &trig, &out), 0);
        if (trig) {
            ++started;
            // The check above only decides that a calculation is due; starting the worker is left
            // to the caller.
            EXPECT_EQ(sensorParallelization_triggerThread(w, Now), 0);
        }
        ASSERT_EQ(Sensor_CycleControl_CheckIfOutputCycleThreaded(&c, w, Now, &out), 0);
        EXPECT_EQ(out, 0) << Now;
    }
    EXPECT_EQ(started, 1);
    EXPECT_EQ(sensorParallelization_triggerThread(w, 0.02), -1); // still running
    ASSERT_EQ(Reports.size(), 4u);
    EXPECT_NEAR(Reports[0].t, 0.010, 1e-12);
    EXPECT_EQ(Reports[0].text, "Cam0: calculation trigger was skipped!");
    EXPECT_NEAR(Reports[1].t, 0.020, 1e-12);
    EXPECT_EQ(Reports[1].text, "Cam0: cycle time violation!");
    EXPECT_EQ(Reports[2].text, "Cam0: calculation trigger was skipped!");
    EXPECT_EQ(Reports[3].text, "Cam0: cycle time violation!"); // the output check of that step
    EXPECT_EQ(sensorParallelization_checkThreadState(w, 0.021), SensorWorker_Violation);

    // busyCalc cannot return before this, so it has to come before the worker is terminated.
    Release = true;
    int code = SensorWorker_Violation;
    // A violation is not final: the state changes to done once the calculation returns. This
    // worker was created without waiting, so the state is polled, with a bound in case it never
    // changes.
    for (int i = 0; i < 100000 && code != SensorWorker_Done; ++i) {
        std::this_thread::yield();
        code = sensorParallelization_checkThreadState(w, 0.021);
    }
    EXPECT_EQ(code, SensorWorker_Done);
    int out = 0;
    // The late result is still published, in the first step that finds it done.
    EXPECT_EQ(Sensor_CycleControl_CheckIfOutputCycleThreaded(&c, w, 0.021, &out), 0);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(sensorParallelization_terminateThread(w), 0);
}

int slowCalc(void *)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return 1;
}

// The seventh argument of createThread is 1 here, so a check past the latency waits for the
// result. At 5 ms the check answers at once that the result is not due; at 30 ms it blocks until
// the calculation has returned.
TEST_F(SensorCycle, WaitForFinishBlocksInsteadOfViolating)
{
    const int w = sensorParallelization_createThread(slowCalc, nullptr, nullptr, nullptr, 0.0095,
                                                     0.0195, 1, nullptr, 0);
    ASSERT_GE(w, 0);
    ASSERT_EQ(sensorParallelization_triggerThread(w, 0.0), 0);
    EXPECT_EQ(sensorParallelization_checkThreadState(w, 0.005), SensorWorker_Waiting);
    EXPECT_EQ(sensorParallelization_checkThreadState(w, 0.030), SensorWorker_Done);
    // Asking again does not use up the result; the state stays done.
    EXPECT_EQ(sensorParallelization_checkThreadState(w, 0.031), SensorWorker_Done);
}

TEST_F(SensorCycle, FailedCalculationFailsTheStep)
{
    SimCore.DeltaT = 0.001;
    tSensorCycleControl c{};
    Sensor_CycleControl_SetParam(&c, 10, 0, 1, 1, 0, "GT0");
    const int w = sensorParallelization_createThread(failCalc, nullptr, nullptr, nullptr,
                                                     c.LatencyTime, c.LatencyTime2, 1, nullptr, 0);
    ASSERT_GE(w, 0);
    int trig = 0, out = 0;
    ASSERT_EQ(Sensor_CycleControl_CheckOutputAndTriggerThreaded(&c, w, 0.0, &trig, &out), 0);
    ASSERT_EQ(trig, 1);
    ASSERT_EQ(sensorParallelization_triggerThread(w, 0.0), 0);
    // The failure stays hidden until the latency of 9.5 ms has passed, even if the worker has
    // already returned.
    EXPECT_EQ(Sensor_CycleControl_CheckIfOutputCycleThreaded(&c, w, 0.005, &out), 0);
    EXPECT_EQ(out, 0);
    // The output flag is set together with the error, so a caller has to look at the return value
    // before using the result.
    EXPECT_EQ(Sensor_CycleControl_CheckIfOutputCycleThreaded(&c, w, 0.010, &out), -1);
    EXPECT_EQ(out, 1);
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_EQ(Reports[0].text, "GT0: calculation failure!");
}

// A failed init shows neither at creation nor at the trigger, which both succeed. It surfaces as a
// failed calculation once the latency has passed, and does so again for the second trigger:
// waiting 5 ms after it, failed 30 ms after it.
TEST_F(SensorCycle, WorkerWhoseInitFailedReportsFailureWithoutHanging)
{
    const int w = sensorParallelization_createThread(okCalc, nullptr, failCalc, nullptr, 0.0095,
                                                     0.0195, 1, nullptr, 0);
    ASSERT_GE(w, 0);
    EXPECT_EQ(sensorParallelization_checkThreadState(w, 0.0), SensorWorker_NotTriggered);
    // The trigger may come before or after the init ended; either way the check must not wait
    // for a result that never comes.
    EXPECT_EQ(sensorParallelization_triggerThread(w, 0.0), 0);
    EXPECT_EQ(sensorParallelization_checkThreadState(w, 0.030), SensorWorker_Failed);
    EXPECT_EQ(sensorParallelization_triggerThread(w, 0.1), 0);
    EXPECT_EQ(sensorParallelization_checkThreadState(w, 0.105), SensorWorker_Waiting);
    EXPECT_EQ(sensorParallelization_checkThreadState(w, 0.130), SensorWorker_Failed);
    EXPECT_EQ(sensorParallelization_terminateThread(w), 0);
}

TEST_F(SensorCycle, PoolHoldsAThousandWorkersAndReusesSlots)
{
    std::vector<int> ids;
    for (int i = 0; i < SensorParallelization_MaxThreads; ++i) {
        ids.push_back(sensorParallelization_createThread(okCalc, nullptr, nullptr, nullptr, 0, 0, 0,
                                                         nullptr, 0));
        // Ids are slot numbers, handed out from 0 upwards while the pool fills.
        ASSERT_EQ(ids.back(), i);
    }
    EXPECT_EQ(
        sensorParallelization_createThread(okCalc, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, 0),
        -1);
    EXPECT_EQ(sensorParallelization_terminateThread(17), 0);
    // Once freed, an id is refused by each call until its slot is taken again.
    EXPECT_EQ(sensorParallelization_terminateThread(17), -1);
    EXPECT_EQ(sensorParallelization_triggerThread(17, 0.0), -1);
    EXPECT_EQ(sensorParallelization_checkThreadState(17, 0.0), SensorWorker_Failed);
    // In a full pool the only free slot is 17, so the new worker has to get that id.
    EXPECT_EQ(
        sensorParallelization_createThread(okCalc, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, 0),
        17);
    EXPECT_EQ(sensorParallelization_terminateThread(-1), -1);
    EXPECT_EQ(sensorParallelization_terminateThread(SensorParallelization_MaxThreads), -1);
    EXPECT_EQ(sensorParallelization_cleanup(), 0);
    EXPECT_EQ(
        sensorParallelization_createThread(okCalc, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, 0),
        0);
}

// A small range sensor: the distance to a target moving on a straight line, taken at the
// trigger and computed inline or on a worker.
struct RangeSensor {
    // Written by the stepping thread before the trigger and read by the calculation. There is no
    // lock; the order of the calls keeps the two apart.
    double x = 0, y = 0; // input: target position [m]
    double range = 0;    // output [m]
};
int rangeCalc(void *p)
{
    auto *s = (RangeSensor *)p;
    s->range = std::hypot(s->x, s->y);
    return 1;
}
double targetX(double t)
{
    return 10.0 + 2.0 * t;
}
double targetY(double t)
{
    return 5.0 - t;
}

// Runs the same 200 steps either way, so differences can only come from the worker hand-over. The
// ranges are appended to values in step with the returned publications.
std::vector<Pub> runRange(bool threaded, std::vector<double> &values)
{
    SimCore.DeltaT = 0.001;
    tSensorCycleControl c{};
    Sensor_CycleControl_SetParam(&c, 30, 10, 1, 1, 0, "Range");
    // The worker holds a pointer to this local, so it is terminated before the function returns.
    RangeSensor s;
    int w = -1;
    if (threaded)
        w = sensorParallelization_createThread(rangeCalc, &s, nullptr, nullptr, c.LatencyTime,
                                               c.LatencyTime2, 1, nullptr, 0);
    std::vector<Pub> pubs;
    double from = -1;
    for (int i = 0; i < 200; ++i) {
        const double t = i * 0.001;
        int trig = 0, out = 0;
        if (threaded)
            EXPECT_EQ(Sensor_CycleControl_CheckOutputAndTriggerThreaded(&c, w, t, &trig, &out), 0);
        else
            Sensor_CycleControl_CheckOutputAndTrigger(&c, t, &trig, &out);
        if (trig) {
            // The finished range is read before the inputs change and the next calculation
            // overwrites it. With one cycle of latency this is the usual path: the 40 ms trigger
            // publishes the range taken at 10 ms.
            if (out) {
                pubs.push_back({t, from});
                values.push_back(s.range);
            }
            // Inputs have to be complete before the worker is triggered, as it may read them
            // immediately.
            s.x = targetX(t);
            s.y = targetY(t);
            from = t;
            if (threaded)
                EXPECT_EQ(sensorParallelization_triggerThread(w, t), 0);
            else
                rangeCalc(&s);
        }
        if (threaded)
            EXPECT_EQ(Sensor_CycleControl_CheckIfOutputCycleThreaded(&c, w, t, &out), 0);
        else
            Sensor_CycleControl_CheckIfOutputCycle(&c, t, &out);
        if (out) {
            pubs.push_back({t, from});
            values.push_back(s.range);
        }
    }
    if (threaded) sensorParallelization_terminateThread(w);
    return pubs;
}

TEST_F(SensorCycle, InlineAndThreadedRunsPublishTheSame)
{
    std::vector<double> vi, vt;
    const auto pi = runRange(false, vi);
    const auto pt = runRange(true, vt);
    // The seventh trigger, at 190 ms, would publish at 220 ms, after the run has ended at 199 ms.
    ASSERT_EQ(pi.size(), 6u); // triggers at 10, 40, ... 190 ms; published 30 ms later
    ASSERT_EQ(pt.size(), pi.size());
    for (size_t k = 0; k < pi.size(); ++k) {
        EXPECT_DOUBLE_EQ(pt[k].t, pi[k].t);
        // Exact agreement is expected, since both runs call the same function with the same
        // inputs.
        EXPECT_DOUBLE_EQ(vt[k], vi[k]);
        EXPECT_NEAR(pi[k].t, 0.040 + 0.030 * k, 1e-9);
        EXPECT_NEAR(pi[k].from, pi[k].t - 0.030, 1e-9);
        // Shows that the target is sampled at the trigger, not at publication: the first value is
        // hypot(10.02, 4.99), about 11.194 m, from 10 ms, although it appears at 40 ms.
        EXPECT_NEAR(vi[k], std::hypot(targetX(pi[k].from), targetY(pi[k].from)), 1e-12);
    }
    EXPECT_TRUE(Reports.empty());
}

} // namespace
