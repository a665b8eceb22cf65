// Tests of the CCP protocol layer by hand: the CRO on the wire, the receive ring, the command
// slots and their time-outs on a clock of the test's own, results in sending order, the DAQ
// image and its sweep.
#include "cosim/ccp/CCP.h"

#include "core/rt/Log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

double T = 100;
double clock_()
{
    return T;
}

std::vector<tCAN_Msg> Sent;
int SendRc = 0;
int sendFn(int a, int b, tCAN_Msg *m)
{
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 5);
    Sent.push_back(*m);
    return SendRc;
}

class CCP : public ::testing::Test {
  protected:
    tCCP_ECU *E = nullptr;
    void SetUp() override
    {
        T = 100;
        Sent.clear();
        SendRc = 0;
        CCP_SetClock(clock_);
        E = CCP_New(0x700, 0x80012345u, 0, sendFn, 3, 5);
        ASSERT_NE(E, nullptr);
    }
    void TearDown() override
    {
        CCP_Delete(E);
        CCP_SetClock(nullptr);
    }
    // A frame on the DTO identifier (extended) with its data length code.
    int offer(std::vector<uint8_t> data, int dlc = -1, uint32_t id = 0x12345, int ide = 1)
    {
        tCAN_Msg m{};
        m.Id = id;
        m.IDE = (uint8_t)ide;
        m.DLC = (uint8_t)(dlc >= 0 ? dlc : (int)data.size());
        memcpy(m.Data, data.data(), data.size() < 8 ? data.size() : 8);
        return CCP_Dispatch_CAN_Msg(E, &m);
    }
    int crm(int crc, int ctr, uint8_t d0 = 0)
    {
        return offer({0xFF, (uint8_t)crc, (uint8_t)ctr, d0, 0, 0, 0, 0});
    }
    int recv(int *tag, int *cmd, int *crc, int *ctr, uint8_t *data, int *n)
    {
        return CCP_TPL_RecvCRM(E, tag, cmd, crc, ctr, data, n);
    }
};

TEST_F(CCP, NewRefusesAMissingSendFunctionAndSetsTheDefaults)
{
    EXPECT_EQ(CCP_New(1, 2, 0, nullptr, 0, 0), nullptr);
    EXPECT_EQ(E->RxQueueSize, 256);
    EXPECT_DOUBLE_EQ(E->CmdTimeout[CCP_Cmd_Disconnect], 0.025);
    EXPECT_DOUBLE_EQ(E->CmdTimeout[CCP_Cmd_BuildChksum], 30);
    EXPECT_DOUBLE_EQ(E->CmdTimeout[CCP_Cmd_Program6], 0.1);
    EXPECT_DOUBLE_EQ(E->CmdTimeout[CCP_Cmd_DiagService], 0.5);
    EXPECT_DOUBLE_EQ(E->CmdTimeout[CCP_Cmd_ActionService], 5);
    for (const tCCP_CmdSlot &s : E->Slot) EXPECT_TRUE(s.Cmd == 0 && s.SentTime == -1 && s.RespTime == -1);
}

TEST_F(CCP, ACroHasEightBytesWhateverTheParameters)
{
    const uint8_t p[6] = {1, 2, 3, 4, 5, 6};
    for (int n = 0; n <= 6; n++) {
        Sent.clear();
        const int ctr = CCP_TPL_Send(E, 0, 0x20 + n, p, n);
        ASSERT_EQ(ctr, n);
        ASSERT_EQ(Sent.size(), 1u);
        const tCAN_Msg &m = Sent[0];
        EXPECT_EQ(m.DLC, 8);
        EXPECT_EQ(m.Id, 0x700u);
        EXPECT_EQ(m.IDE, 0);
        EXPECT_EQ(m.Data[0], 0x20 + n);
        EXPECT_EQ(m.Data[1], n);
        for (int i = 0; i < 6; i++) EXPECT_EQ(m.Data[2 + i], i < n ? p[i] : 0) << n << " " << i;
    }
    // six bytes are all a CRO holds: more is refused, nothing sent, the slot stays free
    Sent.clear();
    const uint8_t seven[7] = {1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(CCP_TPL_Send(E, 0, 0x12, seven, 7), CCP_SendFail);
    EXPECT_TRUE(Sent.empty());
    EXPECT_EQ(E->Slot[7].Cmd, 0);
}

TEST_F(CCP, FramesOfTheDtoIdentifierAreQueuedWithAtMostEightBytes)
{
    EXPECT_EQ(offer({1, 2, 3, 4, 5, 6, 7, 8}, 12), 0); // an FD length code: eight bytes
    EXPECT_EQ(offer({1, 2}, 2, 0x12345, 0), CCP_SendFail);      // the standard identifier differs
    EXPECT_EQ(offer({1, 2}, 2, 0x12346, 1), CCP_SendFail);
    uint8_t f[8];
    ASSERT_EQ(CCP_RecvDTO(E, f), 0);
    for (int i = 0; i < 8; i++) EXPECT_EQ(f[i], i + 1);
    EXPECT_EQ(CCP_RecvDTO(E, f), CCP_Busy);
}

TEST_F(CCP, AFullQueueDropsTheFrameAndKeepsTheOthers)
{
    CCP_Delete(E);
    E = CCP_New(0x700, 0x701, 4, sendFn, 3, 5);
    for (int i = 0; i < 4; i++) EXPECT_EQ(offer({(uint8_t)i}, 1, 0x701, 0), 0);
    EXPECT_EQ(offer({9}, 1, 0x701, 0), CCP_QueueFull);
    uint8_t f[8];
    for (int i = 0; i < 4; i++) {
        ASSERT_EQ(CCP_RecvDTO(E, f), 0);
        EXPECT_EQ(f[0], i);
    }
    EXPECT_EQ(CCP_RecvDTO(E, f), CCP_Busy);
}

TEST_F(CCP, The257thOutstandingCommandFindsItsSlotBusy)
{
    for (int i = 0; i < 256; i++) ASSERT_EQ(CCP_TPL_Send(E, 0, 0x14, nullptr, 0), i);
    EXPECT_EQ(CCP_TPL_Send(E, 0, 0x14, nullptr, 0), CCP_Busy);
    EXPECT_EQ(Sent.size(), 256u);
}

TEST_F(CCP, AFailedSendFreesItsSlotAgain)
{
    SendRc = -1;
    EXPECT_EQ(CCP_TPL_Send(E, 0, CCP_Cmd_Connect, nullptr, 0), CCP_SendFail);
    EXPECT_EQ(E->Slot[0].Cmd, 0);
    EXPECT_EQ(E->Ctr, 0);
    int tag, cmd, crc, ctr, n;
    uint8_t d[8];
    EXPECT_EQ(recv(&tag, &cmd, &crc, &ctr, d, &n), CCP_NoResult);
}

TEST_F(CCP, TimeOutsDependOnTheCommand)
{
    struct {
        int Cmd;
        double After;
        int Expected;
    } cases[] = {
        {CCP_Cmd_Disconnect, 0.03, CCP_TimedOut}, // 0.025 s have passed
        {CCP_Cmd_Disconnect, 0.02, CCP_NoResult},
        {CCP_Cmd_BuildChksum, 0.03, CCP_NoResult}, // waits 30 s
        {CCP_Cmd_BuildChksum, 29.9, CCP_NoResult},
        {CCP_Cmd_BuildChksum, 30.1, CCP_TimedOut},
        {CCP_Cmd_Program, 0.05, CCP_NoResult},
        {CCP_Cmd_Program, 0.11, CCP_TimedOut},
    };
    for (const auto &c : cases) {
        CCP_TPL_Flush(E);
        const double t0 = T;
        const uint8_t p[4] = {1, 0, 0x39, 0};
        const int sent = CCP_TPL_Send(E, 7, c.Cmd, p, 4);
        ASSERT_GE(sent, 0);
        T = t0 + c.After;
        int tag = 0, cmd = 0, crc = -5, ctr = -1, n = 0;
        uint8_t d[8] = {};
        EXPECT_EQ(recv(&tag, &cmd, &crc, &ctr, d, &n), c.Expected) << c.Cmd << " " << c.After;
        if (c.Expected == CCP_TimedOut) { // the command's own parameters come back
            EXPECT_EQ(tag, 7);
            EXPECT_EQ(cmd, c.Cmd);
            EXPECT_EQ(ctr, sent);
            EXPECT_EQ(crc, -5);
            EXPECT_EQ(n, 4);
            EXPECT_EQ(0, memcmp(d, p, 4));
        }
        // a CRM that comes after the time-out is dropped with the slot
        crm(0, sent);
        CCP_TPL_Poll(E);
        T = t0 + 100;
    }
}

TEST_F(CCP, ResultsComeInSendingOrderWhateverTheOrderOfTheirCrms)
{
    const int a = CCP_TPL_Send(E, 1, CCP_Cmd_Connect, nullptr, 0);
    const int b = CCP_TPL_Send(E, 2, CCP_Cmd_GetDaqSize, nullptr, 0);
    crm(0, b, 0x44);
    CCP_TPL_Poll(E);
    int tag, cmd, crc, ctr, n;
    uint8_t d[8];
    EXPECT_EQ(recv(&tag, &cmd, &crc, &ctr, d, &n), CCP_NoResult); // the first still waits
    crm(0x33, a, 0x11);
    CCP_TPL_Poll(E);
    ASSERT_EQ(recv(&tag, &cmd, &crc, &ctr, d, &n), CCP_GotCRM);
    EXPECT_EQ(tag, 1);
    EXPECT_EQ(cmd, CCP_Cmd_Connect);
    EXPECT_EQ(crc, 0x33);
    EXPECT_EQ(ctr, a);
    EXPECT_EQ(d[0], 0x11);
    EXPECT_EQ(n, 5);
    ASSERT_EQ(recv(&tag, &cmd, &crc, &ctr, d, &n), CCP_GotCRM);
    EXPECT_EQ(tag, 2);
    EXPECT_EQ(ctr, b);
    EXPECT_EQ(d[0], 0x44);
    EXPECT_EQ(recv(&tag, &cmd, &crc, &ctr, d, &n), CCP_NoResult);
    // a lost CRM holds the next result back until its own time-out
    const int c = CCP_TPL_Send(E, 3, CCP_Cmd_Connect, nullptr, 0);
    const int e = CCP_TPL_Send(E, 4, CCP_Cmd_Connect, nullptr, 0);
    crm(0, e);
    CCP_TPL_Poll(E);
    EXPECT_EQ(recv(&tag, &cmd, &crc, &ctr, d, &n), CCP_NoResult);
    T += 0.026;
    EXPECT_EQ(recv(&tag, &cmd, &crc, &ctr, d, &n), CCP_TimedOut);
    EXPECT_EQ(ctr, c);
    EXPECT_EQ(recv(&tag, &cmd, &crc, &ctr, d, &n), CCP_GotCRM);
    EXPECT_EQ(ctr, e);
}

// A command code no command has is refused before it takes a slot: the code 0 marks a free slot,
// so a command sent with it had an answer that reached nobody and held back every later result
// (a code above 255 is 0 in the CRO's byte). The commands after it are sent and answered.
TEST_F(CCP, ACommandOfNoCodeIsRefusedAndTheNextIsAnswered)
{
    for (int code : {0, 0x100, -1}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(CCP_TPL_Send(E, 1, code, nullptr, 0), CCP_SendFail);
        EXPECT_TRUE(Sent.empty()) << "nothing on the bus";
        EXPECT_EQ(E->Ctr, 0) << "no counter used";
    }
    const uint8_t p[2] = {0x39, 0};
    ASSERT_EQ(CCP_TPL_Send(E, 1, CCP_Cmd_Connect, p, 2), 0);
    crm(0x30, 0); // an error answer reaches its request too
    CCP_TPL_Poll(E);
    int tag, cmd, crc = -1, ctr, n;
    uint8_t d[8];
    EXPECT_EQ(recv(&tag, &cmd, &crc, &ctr, d, &n), CCP_GotCRM);
    EXPECT_EQ(cmd, CCP_Cmd_Connect);
    EXPECT_EQ(crc, 0x30);
}

// An answer whose counter belongs to no pending command (it came after its command's time-out,
// or for none) is dropped and counted; the pending command's own answer still reaches it.
TEST_F(CCP, AnAnswerOfNoPendingCommandIsDroppedAndCounted)
{
    ASSERT_EQ(CCP_TPL_Send(E, 0, CCP_Cmd_Connect, nullptr, 0), 0);
    T += 0.03;
    int tag, cmd, crc, ctr, n;
    uint8_t d[8];
    ASSERT_EQ(recv(&tag, &cmd, &crc, &ctr, d, &n), CCP_TimedOut);
    ASSERT_EQ(CCP_TPL_Send(E, 0, CCP_Cmd_Connect, nullptr, 0), 1); // the repetition
    crm(0, 0);  // the late answer of the first
    crm(0, 77); // an answer of no command at all
    crm(0, 1, 0x42);
    CCP_TPL_Poll(E);
    EXPECT_EQ(E->nStrayCrm, 2);
    EXPECT_EQ(recv(&tag, &cmd, &crc, &ctr, d, &n), CCP_GotCRM);
    EXPECT_EQ(ctr, 1);
    EXPECT_EQ(d[0], 0x42);
    EXPECT_EQ(recv(&tag, &cmd, &crc, &ctr, d, &n), CCP_NoResult);
    // a command later sent with the counter of the stray answer waits for an answer of its own
    E->Ctr = 77;
    ASSERT_EQ(CCP_TPL_Send(E, 0, CCP_Cmd_Connect, nullptr, 0), 77);
    E->CrmRead = 77;
    EXPECT_EQ(recv(&tag, &cmd, &crc, &ctr, d, &n), CCP_NoResult);
}

// Frames polled in one cycle keep their receive order in their stamps, however little the clock
// moved: an answer and the data object behind it are told apart, and the answer's stamp is
// handed out with it.
TEST_F(CCP, FramesAreStampedInTheOrderTheyCame)
{
    ASSERT_EQ(CCP_TPL_Send(E, 0, CCP_Cmd_StartStopAll, nullptr, 0), 0);
    T = 101;
    crm(0, 0);
    offer({0, 1, 2, 3, 4, 5, 6, 7});
    CCP_TPL_Poll(E);
    int tag, cmd, crc, ctr, n;
    uint8_t d[8];
    ASSERT_EQ(recv(&tag, &cmd, &crc, &ctr, d, &n), CCP_GotCRM);
    EXPECT_NEAR(E->CrmTime, 101, 1e-9);
    EXPECT_GT(E->DaqImage[0].Time, E->CrmTime) << "the data object came after the answer";
    int pid;
    const uint8_t *data;
    EXPECT_EQ(CCP_TPL_RecvDAQ(E, E->CrmTime, &pid, &data), 0);
    EXPECT_EQ(pid, 0);
}

TEST_F(CCP, EventsAreIgnoredAndTheNewestObjectOfEachPidIsSwept)
{
    offer({CCP_PID_Event, 1, 2, 3, 4, 5, 6, 7});
    offer({5, 1, 1, 1, 1, 1, 1, 1});
    offer({5, 2, 2, 2, 2, 2, 2, 2}); // replaces the first of PID 5
    T = 101;
    CCP_TPL_Poll(E);
    T = 102;
    offer({253, 9, 9, 9, 9, 9, 9, 9});
    offer({0, 3, 3, 3, 3, 3, 3, 3});
    CCP_TPL_Poll(E);
    int pid;
    const uint8_t *d;
    std::vector<int> pids;
    while (CCP_TPL_RecvDAQ(E, 100.5, &pid, &d) == 0) {
        pids.push_back(pid);
        EXPECT_EQ(d[0], pid == 5 ? 2 : pid == 0 ? 3 : 9);
    }
    EXPECT_EQ(pids, (std::vector<int>{0, 5, 253})); // PID 253 is swept like the others
    pids.clear();
    while (CCP_TPL_RecvDAQ(E, 101.5, &pid, &d) == 0) pids.push_back(pid);
    EXPECT_EQ(pids, (std::vector<int>{0, 253}));
    // stamped when polled, and in the order received: PID 0 came after PID 253 in one poll
    EXPECT_NEAR(E->DaqImage[0].Time, 102, 1e-9);
    EXPECT_GT(E->DaqImage[0].Time, E->DaqImage[253].Time);
    CCP_TPL_Flush(E);
    EXPECT_EQ(CCP_TPL_RecvDAQ(E, 0, &pid, &d), CCP_NoResult);
}

TEST_F(CCP, AFlushDropsPendingCommandsAndTheQueue)
{
    CCP_TPL_Send(E, 0, CCP_Cmd_Connect, nullptr, 0);
    CCP_TPL_Send(E, 0, CCP_Cmd_Connect, nullptr, 0);
    offer({0xFF, 0, 0, 0, 0, 0, 0, 0});
    CCP_TPL_Flush(E);
    int tag, cmd, crc, ctr, n;
    uint8_t d[8];
    EXPECT_EQ(recv(&tag, &cmd, &crc, &ctr, d, &n), CCP_NoResult);
    uint8_t f[8];
    EXPECT_EQ(CCP_RecvDTO(E, f), CCP_Busy);
    EXPECT_EQ(CCP_TPL_Send(E, 0, CCP_Cmd_Connect, nullptr, 0), 2); // the counter goes on
    EXPECT_EQ(CCP_TPL_Poll(nullptr), CCP_NoResult);
}

std::vector<std::string> Logged;

TEST_F(CCP, TheEnvironmentVariableCcpWithLLogsEveryFrame)
{
    setenv("CCP", "xL", 1);
    CCP_Init();
    LogOutputHook = [](int, const char *text, int) {
        Logged.emplace_back(text);
        return 1;
    };
    const uint8_t p[2] = {0x39, 0};
    CCP_TPL_Send(E, 0, CCP_Cmd_Connect, p, 2);
    T += 0.5;
    offer({0xFF, 0, 0, 1, 2}, 5, 0x12345, 1);
    offer({0xFF}, 1, 0x700, 0); // another identifier: not the ECU's, not logged
    const size_t withL = Logged.size();
    unsetenv("CCP");
    CCP_Init();
    const uint8_t q[2] = {0x40, 0};
    CCP_TPL_Send(E, 0, CCP_Cmd_Connect, q, 2); // CCP without L: silent
    LogOutputHook = nullptr;
    EXPECT_EQ(Logged.size(), withL);
    std::string all;
    for (const std::string &l : Logged) all += l;
    EXPECT_NE(all.find("Tx ---> at Time = 0.000000; Length=8\nData: 01 00 39 00 00 00 00 00"), std::string::npos) << all;
    EXPECT_NE(all.find("Rx <--- at Time = 0.500000; Length=5\nData: ff 00 00 01 02\n"), std::string::npos) << all;
    EXPECT_EQ(all.find("Length=1"), std::string::npos) << all;
    EXPECT_EQ(all.find(" 40 "), std::string::npos) << all;
}

} // namespace
