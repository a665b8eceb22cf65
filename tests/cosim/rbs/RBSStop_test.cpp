// A rest-bus instance's job left running at the program's stop, on the CAN layer's loopback
// driver. A program of its own: a job left at the stop keeps every library loaded for the rest
// of the process, which the other rest-bus tests' unload checks would see.
#include "cosim/rbs/RBS_Internal.h"
#include "core/cycle/VKJob.h"
#include "sys/QORThread.h"

#include "tests/cosim/rbs/RBSCycle_TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

const char *const Bus = R"(PDUMode = 0
TxFrame.0 = Engine 0x123 0 8 0 0 Eng
TxFrame.0.TxMode = Cyclic 10000
TxFrame.0.Signals:
	Speed 16 16 LSB "km/h" UINT16 LINEAR
TxFrame.0.Signal.0.Coding.:
	0 0.01
)";

// The instance's mapping hook held in the job's thread until the test lets it go (at most
// twenty seconds, so that a fault cannot hang the run).
std::atomic<bool> Shut{false}, Entered{false};

void gate(unsigned)
{
    if (!Shut.load()) return;
    Entered = true;
    for (int i = 0; i < 20000 && Shut.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

class RBSStop : public RBSCycle {};

// The job's cycle stuck in the instance's mapping hook at the stop is left running: the
// clean-up keeps the instance's frames, maps and the job's copies, so that the cycle, released
// after the stop has returned, maps and encodes into memory still owned (the address sanitizer
// build shows a use after free otherwise). The left worker then ends; the fixture's clean-up
// frees what was kept (the sanitizer's leak check).
TEST_F(RBSStop, AJobLeftRunningAtTheStopKeepsTheInstanceItWorksOn)
{
    start(Bus, "RBS.0.TxMap:\n\tEngine.Speed Car.v 3.6\n"
               "RBS.0.Prefix = Body\nRBS.0.Parallelization = 1\nRBS.0.Parallelization.Timeout = -1\n");
    tRBS *r = RBS_GetHandle(0);
    ASSERT_EQ(RBSJob_IsEnabled(r), 1);
    CarV = 10;
    for (int i = 0; i < 3; ++i) cycle();
    ASSERT_EQ(RBSJob_Quiesce(r), 1); // the hook is set while the job rests
    r->OutMap = gate;
    Shut = true;
    cycle();
    for (int i = 0; i < 5000 && !Entered.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(Entered.load());
    tRBS_Frame **frames = r->TxFrames;
    Reports.clear();
    VKJob_StopBegin(100000);
    RBS_Cleanup();
    VKJob_StopBegin(-1);
    EXPECT_TRUE(reported("Job 'RBS.Body' still running at the program's stop: left running"));
    EXPECT_EQ(RBSJob_IsEnabled(r), 0);
    EXPECT_TRUE(RBSJob_IsLeft(r));
    EXPECT_EQ(r->TxFrames, frames) << "the left cycle still encodes into the frames";
    EXPECT_EQ(r->nTxFrames, 1);
    Shut = false;
    bool gone = false;
    for (int i = 0; i < 5000 && !gone; ++i) {
        tQORThread **list = QORThread_GetByName("RBS.Body");
        gone = list == nullptr;
        free(list);
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(gone) << "the left worker ends once its cycle returns";
    Reports.clear();
}

} // namespace
