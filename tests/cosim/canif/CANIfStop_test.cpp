// The CAN interface layer's parallel job left running at the program's stop, over the loopback
// driver library.
#include "tests/cosim/canif/CANIf_TestUtil.h"

#include "core/cycle/VKJob.h"
#include "cosim/canif/CANIf_Internal.h"
#include "sys/QORThread.h"

#include <atomic>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

class CANIfStop : public CANIfFixture {};

// A job step stuck in a receive callback at the program's stop is left running: the clean-up
// keeps the interface records, the driver library and the hooks (the interfaces' Delete is
// not called), so that the step, released after the stop has returned, goes on reading and
// writing the interface and calls its driver (the address sanitizer build shows a use after
// free otherwise). The left worker then ends; the next clean-up frees what was kept.
// A program of its own: a job left at the stop keeps every library loaded for the rest of the
// process, which the other tests' unload checks would see.
TEST_F(CANIfStop, AJobLeftRunningAtTheStopKeepsTheInterfacesItWorksOn)
{
    static tQORSemaphore *gate = nullptr;
    static std::atomic<int> entered{0};
    gate = QORSemaphore_Create(0);
    entered = 0;
    ASSERT_EQ(setUp(loopBody("CANIf.Parallelization = 1\n")), 0);
    ASSERT_NE(canIf.Job.Job, nullptr);
    CANIf_AddCallback(1, [](int, unsigned, tCAN_Msg *, void *) {
        if (entered++ == 0) QORSemaphore_TimedWait(gate, 20000000); // the first frame only
        return 0;
    }, nullptr);
    CANIf_Start("LoopB");
    tCANFD_Msg m{};
    m.Id = 0x100;
    m.DLC = 8;
    LoopPush(1, &m);
    LoopPush(1, &m);
    cycle(0); // the job's step now waits in the callback
    for (int i = 0; i < 5000 && entered == 0; ++i) usleep(1000);
    ASSERT_EQ(entered.load(), 1);
    tCANIf *b = CANIf_Mgr.Ifs[1];
    VKJob_StopBegin(100000);
    EXPECT_EQ(CANIf_Cleanup(), 0);
    VKJob_StopBegin(-1);
    EXPECT_EQ(Reports, std::vector<std::string>{
                           "0: Job 'CANIf' still running at the program's stop: left running"});
    Reports.clear();
    EXPECT_EQ(canIf.Job.Job, nullptr);
    EXPECT_EQ(canIf.InitOk, 0);
    EXPECT_EQ(LoopRecord(1)->Delete, 0) << "the left step still runs on the interface";
    ASSERT_EQ(CANIf_Mgr.nIfs, 2);
    EXPECT_EQ(CANIf_Mgr.Ifs[1], b);
    QORSemaphore_Signal(gate);
    bool gone = false;
    for (int i = 0; i < 5000 && !gone; ++i) {
        tQORThread **list = QORThread_GetByName("CANIf");
        gone = list == nullptr;
        free(list);
        if (!gone) usleep(1000);
    }
    EXPECT_TRUE(gone) << "the left worker ends once its step returns";
    // The step goes on through the kept driver and record: the second frame is read, counted
    // and handed to the callback; the job's further steps are not run once it is left.
    EXPECT_EQ(entered.load(), 2);
    EXPECT_EQ(b->Rx, 2u);
    EXPECT_EQ(LoopRecord(1)->Out, 0);
    CANIf_Cleanup(); // the job is gone: this one frees the interfaces
    EXPECT_EQ(LoopRecord(1)->Delete, 1);
    EXPECT_EQ(CANIf_Mgr.nIfs, 0);
    QORSemaphore_Destroy(gate);
    gate = nullptr;
}

} // namespace
