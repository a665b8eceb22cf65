// Tests of the sampling of a model beside the main cycle: equal steps, oversampling with its
// early stop, undersampling with its cycle offset, adaptation of steps that are no whole
// multiple or fraction of the main step, and the refused settings.
#include "core/cycle/Sampling.h"

#include "tests/core/cycle/VKJob_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Records every call of the routine: the cycle it fell in and the step it got.
struct tRecorder {
    int cycle = 0;           // main cycle being stepped
    std::vector<int> cycles; // cycle of each call
    std::vector<double> steps;
    int stopAtCall = -1; // call number (0-based) that returns stopResult
    int stopResult = 0;
};

int record(void *arg, double step)
{
    auto *r = static_cast<tRecorder *>(arg);
    int callNo = (int)r->cycles.size();
    r->cycles.push_back(r->cycle);
    r->steps.push_back(step);
    return callNo == r->stopAtCall ? r->stopResult : 0;
}

using SamplingTest = JobsLogTest;

// Steps the object over n main cycles of step; the results of each cycle.
std::vector<int> run(tSampling *s, tRecorder &r, int n, double step)
{
    std::vector<int> results;
    for (r.cycle = 0; r.cycle < n; ++r.cycle) results.push_back(Sampling_Step(s, step, record, &r));
    return results;
}

} // namespace

TEST_F(SamplingTest, EqualOrUnsetModelStepRunsOncePerCycleWithTheCallersStep)
{
    for (double modelStep : {0.0, -1.0, 0.001}) {
        tSampling *s = Sampling_New(0.001, "m");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(Sampling_Init(s, modelStep, 0), 0);
        EXPECT_DOUBLE_EQ(Sampling_GetDeltaT(s), 0.001);
        tRecorder r;
        run(s, r, 3, 0.001);
        EXPECT_EQ(r.cycles, (std::vector<int>{0, 1, 2})) << modelStep;
        EXPECT_EQ(r.steps, (std::vector<double>{0.001, 0.001, 0.001}));
        Sampling_Delete(s);
    }

    // A variable main step with no model step of its own is fine: the model follows it.
    tSampling *s = Sampling_New(0.0, "variable");
    EXPECT_EQ(Sampling_Init(s, 0.0, 0), 0);
    tRecorder r;
    run(s, r, 2, 0.02);
    EXPECT_EQ(r.steps, (std::vector<double>{0.02, 0.02}));
    Sampling_Delete(s);
}

TEST_F(SamplingTest, OversamplingRunsNTimesWithAFractionOfTheStepAndStopsAtANonZeroResult)
{
    tSampling *s = Sampling_New(0.01, "over");
    ASSERT_EQ(Sampling_Init(s, 0.0025, 0), 0);
    EXPECT_DOUBLE_EQ(Sampling_GetDeltaT(s), 0.0025);
    tRecorder r;
    EXPECT_EQ(run(s, r, 2, 0.01), (std::vector<int>{0, 0}));
    EXPECT_EQ(r.cycles, (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 1}));
    for (double h : r.steps) EXPECT_DOUBLE_EQ(h, 0.0025);

    tRecorder stop;
    stop.stopAtCall = 1;
    stop.stopResult = 7;
    EXPECT_EQ(Sampling_Step(s, 0.01, record, &stop), 7);
    EXPECT_EQ(stop.cycles.size(), 2u) << "the calls after a non-zero result are left out";
    Sampling_Delete(s);
}

TEST_F(SamplingTest, UndersamplingRunsEveryFthCycleFromTheOffsetWithTheModelStep)
{
    tSampling *s = Sampling_New(0.001, "under");
    ASSERT_EQ(Sampling_Init(s, 0.004, 1), 0);
    EXPECT_DOUBLE_EQ(Sampling_GetDeltaT(s), 0.004);
    tRecorder r;
    r.stopAtCall = 0;
    r.stopResult = 5;
    std::vector<int> results = run(s, r, 10, 0.001);
    EXPECT_EQ(r.cycles, (std::vector<int>{1, 5, 9}));
    EXPECT_EQ(r.steps, (std::vector<double>{0.004, 0.004, 0.004}));
    EXPECT_EQ(results, (std::vector<int>{0, 5, 0, 0, 0, 0, 0, 0, 0, 0}))
        << "cycles without a call give 0; a call gives its own result";

    // A new settling starts the count anew.
    ASSERT_EQ(Sampling_Init(s, 0.002, 0), 0);
    tRecorder again;
    run(s, again, 5, 0.001);
    EXPECT_EQ(again.cycles, (std::vector<int>{0, 2, 4}));
    Sampling_Delete(s);
}

TEST_F(SamplingTest, OffsetOutsideTheFactorIsTakenModuloWithAWarning)
{
    struct {
        int offset;
        int used;
    } cases[] = {{5, 1}, {-1, 3}, {4, 0}};
    for (auto c : cases) {
        tSampling *s = Sampling_New(0.001, "off");
        EXPECT_EQ(Sampling_Init(s, 0.004, c.offset), 0);
        EXPECT_EQ(warnings(), Texts{"1: off: cycle offset has to be in range 0 - 3 (for model "
                                    "step size 0.0040). A value of " +
                                    std::to_string(c.used) + " will be used."})
            << c.offset;
        tRecorder r;
        run(s, r, 4, 0.001);
        EXPECT_EQ(r.cycles, (std::vector<int>{c.used}));
        Sampling_Delete(s);
    }
}

TEST_F(SamplingTest, StepsThatAreNoWholeRatioAreAdaptedWithAWarning)
{
    struct {
        double model;
        double settled;
        const char *shown;
        int runsIn4;
    } cases[] = {
        {0.0025, 0.003, "0.003", 2},            // 2.5 main steps: every 3rd cycle
        {0.0003, 0.001 / 3, "0.000333333", 12}, // 3.33 per main step: 3 runs per cycle
    };
    for (auto c : cases) {
        tSampling *s = Sampling_New(0.001, "adapt");
        EXPECT_EQ(Sampling_Init(s, c.model, 0), 1);
        EXPECT_NEAR(Sampling_GetDeltaT(s), c.settled, 1e-15);
        EXPECT_EQ(warnings(),
                  Texts{std::string("1: adapt: The sample times of model and application have to "
                                    "be integer multiples!\nThe model step size has been adapted "
                                    "to ") +
                        c.shown});
        tRecorder r;
        run(s, r, 4, 0.001);
        EXPECT_EQ((int)r.cycles.size(), c.runsIn4);
        Sampling_Delete(s);
    }

    // Within the tolerance of 2^-23 s a ratio counts as whole.
    tSampling *s = Sampling_New(0.001, "close");
    EXPECT_EQ(Sampling_Init(s, 0.002 + 1e-8, 0), 0);
    EXPECT_DOUBLE_EQ(Sampling_GetDeltaT(s), 0.002);
    Sampling_Delete(s);
}

TEST_F(SamplingTest, FixedStepWithVariableMainStepAndHugeRatiosAreRefused)
{
    tSampling *s = Sampling_New(0.0, "fixed");
    EXPECT_EQ(Sampling_Init(s, 0.001, 0), -1);
    EXPECT_EQ(errors(), Texts{"1: fixed: Fixed sample time specified, but variable sample time "
                              "required"});
    Sampling_Delete(s);

    for (double model : {1e-10, 2e9}) {
        s = Sampling_New(1.0, "ratio");
        EXPECT_EQ(Sampling_Init(s, model, 0), -1);
        EXPECT_EQ(errors(), Texts{"1: ratio: Factor between global step size and model step "
                                  "size exceeds 1e9"});
        EXPECT_DOUBLE_EQ(Sampling_GetDeltaT(s), 1.0) << "the settling in force is kept";
        Sampling_Delete(s);
    }
    Sampling_Delete(nullptr);
}

TEST_F(SamplingTest, NumStepsForeseesTheCallsOfEveryCycle)
{
    // Application step 1 ms: undersampled by 5 (offset 0 and 7, which becomes 2 with the
    // warning), oversampled by 5, no model step of its own, and a variable main step.
    struct {
        double main, model;
        int offset;
        std::vector<int> cycles; // the cycles of the first 11 that step
        int perCycle;            // calls in a cycle that steps
    } cases[] = {
        {0.001, 0.005, 0, {0, 5, 10}, 1},
        {0.001, 0.005, 7, {2, 7}, 1},
        {0.001, 0.0002, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 5},
        {0.001, -1, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 1},
        {0.0, 0.0, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 1},
    };
    for (const auto &c : cases) {
        tSampling *s = Sampling_New(c.main, "n");
        ASSERT_GE(Sampling_Init(s, c.model, c.offset), 0);
        std::vector<int> stepping;
        tRecorder r;
        for (r.cycle = 0; r.cycle < 11; ++r.cycle) {
            const size_t before = r.cycles.size();
            const int foreseen = Sampling_GetNumSteps(s);
            Sampling_Step(s, 0.001, record, &r);
            EXPECT_EQ((int)(r.cycles.size() - before), foreseen) << c.model << " " << r.cycle;
            if (foreseen > 0) {
                stepping.push_back(r.cycle);
                EXPECT_EQ(foreseen, c.perCycle);
            }
        }
        EXPECT_EQ(stepping, c.cycles) << c.model << " offset " << c.offset;
        Sampling_Delete(s);
    }
    EXPECT_EQ(warnings(), Texts{"1: n: cycle offset has to be in range 0 - 4 (for model step "
                                "size 0.0050). A value of 2 will be used."});
}

TEST_F(SamplingTest, FieldsTellTheSettling)
{
    tSampling *s = Sampling_New(0.001, "f");
    ASSERT_EQ(Sampling_Init(s, 0.004, 1), 0);
    EXPECT_EQ(Sampling_GetUnderSampFac(s), 4);
    EXPECT_EQ(Sampling_GetOverSampFac(s), 1);
    EXPECT_EQ(Sampling_GetUnderSampOffset(s), 1);
    EXPECT_EQ(Sampling_GetUnderSampCount(s), 2); // two more cycles to the first step in cycle 1
    tRecorder r;
    Sampling_Step(s, 0.001, record, &r);
    EXPECT_EQ(Sampling_GetUnderSampCount(s), 3);
    Sampling_Step(s, 0.001, record, &r);
    EXPECT_EQ(Sampling_GetUnderSampCount(s), 0) << "reset by the step";

    ASSERT_EQ(Sampling_Init(s, 0.00025, 0), 0);
    EXPECT_EQ(Sampling_GetUnderSampFac(s), 0);
    EXPECT_EQ(Sampling_GetOverSampFac(s), 4);
    EXPECT_DOUBLE_EQ(Sampling_GetDeltaT(s), 0.00025);

    // A model step a little above the main step rounds to a step every cycle (factor 1), at the
    // main step, with the adaptation warning.
    EXPECT_EQ(Sampling_Init(s, 0.0012, 0), 1);
    EXPECT_EQ(warnings(), Texts{"1: f: The sample times of model and application have to be "
                                "integer multiples!\nThe model step size has been adapted to "
                                "0.001"});
    EXPECT_EQ(Sampling_GetUnderSampFac(s), 1);
    EXPECT_DOUBLE_EQ(Sampling_GetDeltaT(s), 0.001);
    tRecorder every;
    run(s, every, 3, 0.001);
    EXPECT_EQ(every.cycles, (std::vector<int>{0, 1, 2}));
    Sampling_Delete(s);
}
