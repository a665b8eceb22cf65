// A tire's post step left running at the program's stop: the tire keeps the record and all it
// holds while the step still computes in it. A program of its own: a call left at the stop keeps
// every library loaded for the rest of the process, which the other tire tests' unload checks
// would see.
#include "vehicle/tire/TireJob.h"

#include "core/cycle/VKAsync.h"
#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "sys/QORThread.h"
#include "vehicle/tire/Tire.h"

#include "tests/common/LogCatch_TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

int threadObjects(const char *pattern)
{
    tQORThread **list = QORThread_GetByName(pattern);
    int n = 0;
    while (list != nullptr && list[n] != nullptr) n++;
    free(list);
    return n;
}

// The owner's post step held at a gate (at most 20 s, so that a fault cannot hang the run),
// then reading the tire record and its instance as the real step does.
tQORSemaphore *Gate = nullptr;
std::atomic<int> Entered{0};
void *SeenModel = nullptr;
double SeenRadius = 0;

int32_t stuckRun(void *args)
{
    const auto *a = static_cast<const tTireJobArgs *>(args);
    Entered = 1;
    QORSemaphore_TimedWait(Gate, 20000000);
    SeenModel = a->Tire->Model;
    if (SeenModel != nullptr) SeenRadius = static_cast<const tTireHead *>(SeenModel)->NomRadius;
    return 0;
}

// At the stop the post step still running is left: Tire_Delete says so and keeps the record,
// its instance and parameters, so that the step, released after the stop returned, reads them
// (the address sanitizer build shows a use after free otherwise). The left worker then ends;
// a later delete frees the record as usual (the sanitizer's leak check).
TEST(TireJobStop, APostStepLeftAtTheStopKeepsTheTireItComputesIn)
{
    ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
    LogCatch::start();
    Model_Init();
    ASSERT_EQ(Tire_Register_Dummy(), 0);
    ASSERT_EQ(DDictInit(), 0);
    const tTireOwner saved = Tire_Owner;
    Tire_Owner.Tire_JobFunc = stuckRun;
    Gate = QORSemaphore_Create(0);

    tTire tire{};
    tire.Parallelization = 1;
    tire.CPU = -1;
    ASSERT_EQ(Tire_New(&tire, "", 2, 1, 0), -1); // the substitute tire
    ASSERT_NE(tire.Job, nullptr);
    ASSERT_NE(tire.Model, nullptr);
    void *model = tire.Model;
    const double radius = static_cast<const tTireHead *>(model)->NomRadius;
    EXPECT_GT(radius, 0.0);
    static tSuspMod *const wheel = reinterpret_cast<tSuspMod *>(0x1000); // not read by the step
    ASSERT_EQ(TireJob_CalcPost(tire.Job, 0.001, wheel, &tire, nullptr), 0);
    for (int i = 0; i < 5000 && Entered == 0; ++i) usleep(1000);
    ASSERT_EQ(Entered.load(), 1);

    VKAsync_StopBegin(100000);
    EXPECT_EQ(Tire_Delete(&tire), 1);
    VKAsync_StopBegin(-1);
    EXPECT_EQ(LogCatch::take(LogKind_Err, true),
              std::vector<std::string>{
                  "0: Job 'Car.Tire.2' still running at the program's stop: left running"});
    EXPECT_EQ(tire.Job, nullptr);
    EXPECT_EQ(tire.Model, model) << "the left step still computes in the instance";
    EXPECT_NE(tire.Inf, nullptr);

    QORSemaphore_Signal(Gate);
    bool gone = false;
    for (int i = 0; i < 5000 && !gone; ++i) {
        gone = threadObjects("Car.Tire.*") == 0;
        if (!gone) usleep(1000);
    }
    EXPECT_TRUE(gone) << "the left worker ends once its step returns";
    EXPECT_EQ(SeenModel, model);
    EXPECT_EQ(SeenRadius, radius);

    EXPECT_EQ(Tire_Delete(&tire), 0) << "no job now: the record goes";
    EXPECT_EQ(tire.Model, nullptr);
    EXPECT_EQ(tire.Inf, nullptr);

    QORSemaphore_Destroy(Gate);
    Gate = nullptr;
    Tire_Owner = saved;
    DDictUninit();
    Model_Cleanup();
    EXPECT_EQ(LogCatch::take(LogKind_Warn, true), std::vector<std::string>{});
    LogEmpty();
    LogOutputHook = nullptr;
    LogCleanup();
}

} // namespace
