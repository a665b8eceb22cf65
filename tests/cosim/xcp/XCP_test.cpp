// Tests of the XCP protocol layer on a transport of the test's own (packets handed in and
// caught by hand): commands paired with their responses and turned into time-outs, the time-out
// table, the rings' limits, DTOs with their identification fields and time stamps, STIM DTOs
// byte by byte, the sorting of received packets, the DTO ring's size and the error table.
#include "cosim/xcp/XCP.h"

#include "core/rt/SysTime.h"

#include "tests/common/LogCatch_TestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The transport of the tests: what Recv hands out, what Send took.
struct FakeWire {
    std::deque<std::pair<Bytes, int>> In; // packet and Recv result
    std::vector<Bytes> Out;
    bool SendFails = false;
};
FakeWire Wire;

const tXCP_TPL FakeTpl = {
    XCP_TPL_USB,
    [] { return 0; },
    [] {},
    [](tXCP_ECU *) -> void * { return &Wire; },
    [](void *, tInfo *, const char *) { return 0; },
    [](void *) { return 0; },
    [](void *) { return 0; },
    [](void *) {},
    [] {},
    [](void *, uint8_t *buf, int *len) {
        if (Wire.In.empty()) return -1;
        auto [p, rc] = Wire.In.front();
        Wire.In.pop_front();
        if (!p.empty()) memcpy(buf, p.data(), p.size()); // a packet of length 0 has no bytes
        *len = (int)p.size();
        return rc;
    },
    [](void *, const uint8_t *p, int n) {
        if (Wire.SendFails) return -1;
        Wire.Out.emplace_back(p, p + n);
        return 0;
    },
    nullptr,
};

class XCPTest : public ::testing::Test {
  protected:
    tXCP_ECU *Ecu = nullptr;
    void SetUp() override
    {
        LogCatch::start();
        setenv("NO_XCPoe", "1", 1);
        ASSERT_EQ(XCP_Init(), 0);
        unsetenv("NO_XCPoe");
        ASSERT_EQ(XCP_TPL_Register(&FakeTpl), 0);
        Wire = FakeWire{};
        Ecu = XCP_New(XCP_TPL_USB);
        ASSERT_NE(Ecu, nullptr);
    }
    void TearDown() override
    {
        XCP_FreeDAQInfo(Ecu);
        XCP_Delete(Ecu);
        XCP_Cleanup();
        LogOutputHook = nullptr;
    }
    void arrive(const Bytes &p, int rc = 0)
    {
        Wire.In.emplace_back(p, rc);
    }
    int recvCTO(int *tag, Bytes *res, Bytes *cmd)
    {
        uint8_t r[XCP_ResBufSize], c[XCP_CmdBufSize];
        const int rc = XCP_RecvCTO(Ecu, tag, r, c);
        if (rc == 0 || rc == XCP_CmdTimeout || rc == XCP_LateAnswer) {
            res->assign(r, r + r[0] + 2);
            cmd->assign(c, c + c[0] + 2);
        }
        return rc;
    }
};

TEST_F(XCPTest, ResponsesPairWithTheirCommandsAndAnUnansweredOneTimesOut)
{
    Ecu->Timing[1] = 20; // T1 [ms]
    const uint8_t p[2] = {0x00, 0x05};
    ASSERT_EQ(XCP_SendCTO(Ecu, 7, XCP_GET_STATUS, nullptr, 0), 0);
    ASSERT_EQ(XCP_SendCTO(Ecu, 8, XCP_GET_DAQ_LIST_INFO, p, 2), 0);
    EXPECT_EQ(Wire.Out, (std::vector<Bytes>{{0xFD}, {0xD8, 0x00, 0x05}}));
    arrive({0xFF, 0x01, 0x02});
    XCP_TPL_Poll(Ecu);
    int tag = 0;
    Bytes res, cmd;
    ASSERT_EQ(recvCTO(&tag, &res, &cmd), 0);
    EXPECT_EQ(tag, 7);
    EXPECT_EQ(res, (Bytes{2, 0xFF, 0x01, 0x02}));
    EXPECT_EQ(cmd, (Bytes{0, 0xFD}));
    EXPECT_EQ(recvCTO(&tag, &res, &cmd), XCP_NoResponse) << "T1 has not passed yet";
    SysUSleep(30000);
    ASSERT_EQ(recvCTO(&tag, &res, &cmd), XCP_CmdTimeout);
    EXPECT_EQ(tag, 8);
    EXPECT_EQ(res, (Bytes{1, 0xFE, 0x01}));
    EXPECT_EQ(cmd, (Bytes{2, 0xD8, 0x00, 0x05}));
    EXPECT_EQ(recvCTO(&tag, &res, &cmd), XCP_NoResponse) << "once";

    // a response that waits is taken, however late it is
    ASSERT_EQ(XCP_SendCTO(Ecu, 9, XCP_GET_STATUS, nullptr, 0), 0);
    SysUSleep(30000);
    arrive({0xFF});
    XCP_TPL_Poll(Ecu);
    EXPECT_EQ(recvCTO(&tag, &res, &cmd), 0);
    EXPECT_EQ(tag, 9);
}

// An answer after its command's time-out. The slave answers its commands in the order they came;
// SYNCH, sent after a time-out, is answered ERR_CMD_SYNCH (FE 00) and no other command is: so an
// ERR_CMD_SYNCH that meets another command is a SYNCH's late answer, and another answer that
// meets a SYNCH while the command that timed out may still be answered is that command's late
// answer if anything follows it within the SYNCH's time-out (else the SYNCH's own, from a slave
// that does not follow the standard). Each row: what is sent, what comes, what the master is
// handed, in order; a late answer comes with tag 0 and the code of the command it answers, and
// leaves the commands waiting as they were.
TEST_F(XCPTest, ALateAnswerIsToldApartFromTheNextCommandsAnswer)
{
    // T1 [ms], the time-out of GET_STATUS, GET_DAQ_CLOCK and SYNCH: long enough that a loaded
    // machine does not pass it between a send and the look that must come before it
    Ecu->Timing[1] = 300;
    // s: send Cmd with Tag; t: wait past the time-out; a: Bytes arrive; r: the master is handed
    // Rc, with Tag, Cmd and the answer Bytes
    struct Step {
        char Do;
        int Cmd, Tag, Rc;
        Bytes B;
    };
    const Bytes synchAnswer = {0xFE, 0x00}, status = {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00};
    const Step timedOut[] = {{'s', XCP_GET_STATUS, 1, 0, {}}, {'t', 0, 0, 0, {}},
                             {'r', XCP_GET_STATUS, 1, XCP_CmdTimeout, {0xFE, XCP_ERR_TIMEOUT}}};
    struct Row {
        const char *Name;
        std::vector<Step> Steps; // after the time-out of GET_STATUS (tag 1), unless Fresh
        bool Fresh;
    };
    const Row rows[] = {
        {"the late answer before the SYNCH's",
         {{'s', XCP_SYNCH, 2, 0, {}}, {'a', 0, 0, 0, status}, {'a', 0, 0, 0, synchAnswer},
          {'r', XCP_GET_STATUS, 0, XCP_LateAnswer, status}, {'r', XCP_SYNCH, 2, 0, synchAnswer}},
         false},
        {"the late answer held while the SYNCH waits for its own",
         {{'s', XCP_SYNCH, 2, 0, {}}, {'a', 0, 0, 0, status}, {'r', 0, 0, XCP_NoResponse, {}},
          {'a', 0, 0, 0, synchAnswer}, {'r', XCP_GET_STATUS, 0, XCP_LateAnswer, status},
          {'r', XCP_SYNCH, 2, 0, synchAnswer}},
         false},
        {"a SYNCH answered otherwise and nothing behind it",
         {{'s', XCP_SYNCH, 2, 0, {}}, {'a', 0, 0, 0, {0xFF}}, {'r', 0, 0, XCP_NoResponse, {}}, {'t', 0, 0, 0, {}},
          {'r', XCP_SYNCH, 2, 0, {0xFF}}, {'r', 0, 0, XCP_NoResponse, {}}},
         false},
        {"the SYNCH's late answer meets the command repeated",
         {{'s', XCP_SYNCH, 2, 0, {}}, {'t', 0, 0, 0, {}}, {'r', XCP_SYNCH, 2, XCP_CmdTimeout, {0xFE, XCP_ERR_TIMEOUT}},
          {'s', XCP_GET_STATUS, 3, 0, {}}, {'a', 0, 0, 0, synchAnswer}, {'a', 0, 0, 0, status},
          {'r', XCP_SYNCH, 0, XCP_LateAnswer, synchAnswer}, {'r', XCP_GET_STATUS, 3, 0, status}},
         false},
        {"an answer after the time-out: the command timed out can be answered no more",
         {{'s', XCP_GET_DAQ_CLOCK, 3, 0, {}}, {'a', 0, 0, 0, status}, {'r', XCP_GET_DAQ_CLOCK, 3, 0, status},
          {'s', XCP_SYNCH, 4, 0, {}}, {'a', 0, 0, 0, {0xFF}}, {'r', XCP_SYNCH, 4, 0, {0xFF}}},
         false},
        {"no time-out: a SYNCH answered otherwise is answered",
         {{'s', XCP_SYNCH, 2, 0, {}}, {'a', 0, 0, 0, {0xFF}}, {'r', XCP_SYNCH, 2, 0, {0xFF}}},
         true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.Name);
        XCP_TPL_Flush(Ecu);
        std::vector<Step> steps;
        if (!r.Fresh) steps.assign(std::begin(timedOut), std::end(timedOut));
        steps.insert(steps.end(), r.Steps.begin(), r.Steps.end());
        for (size_t i = 0; i < steps.size(); i++) {
            const Step &s = steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            if (s.Do == 's') {
                ASSERT_EQ(XCP_SendCTO(Ecu, s.Tag, s.Cmd, nullptr, 0), 0);
            } else if (s.Do == 't') {
                SysUSleep(320000);
            } else if (s.Do == 'a') {
                arrive(s.B);
                XCP_TPL_Poll(Ecu);
            } else {
                int tag = -1;
                Bytes res, cmd;
                ASSERT_EQ(recvCTO(&tag, &res, &cmd), s.Rc);
                if (s.Rc == XCP_NoResponse) continue;
                EXPECT_EQ(tag, s.Tag);
                ASSERT_GE(cmd.size(), 2u);
                EXPECT_EQ(cmd[1], s.Cmd);
                EXPECT_EQ(Bytes(res.begin() + 1, res.end()), s.B);
            }
        }
        int tag;
        Bytes res, cmd;
        EXPECT_EQ(recvCTO(&tag, &res, &cmd), XCP_NoResponse) << "nothing left over";
    }
}

TEST_F(XCPTest, TimeOutsByCommand)
{
    Ecu->Timing[1] = 11, Ecu->Timing[2] = 12, Ecu->Timing[4] = 14, Ecu->Timing[5] = 15, Ecu->Timing[6] = 16;
    EXPECT_DOUBLE_EQ(XCP_GetCmdTimeout(Ecu, 0x10, 0), 0.0) << "below 0xC8";
    EXPECT_DOUBLE_EQ(XCP_GetCmdTimeout(Ecu, XCP_CONNECT, 0), 0.011);
    EXPECT_DOUBLE_EQ(XCP_GetCmdTimeout(Ecu, XCP_CONNECT, 1), 0.016) << "user-defined mode: T6";
    EXPECT_DOUBLE_EQ(XCP_GetCmdTimeout(Ecu, XCP_BUILD_CHECKSUM, 0), 0.012);
    EXPECT_DOUBLE_EQ(XCP_GetCmdTimeout(Ecu, XCP_PROGRAM_CLEAR, 0), 0.014);
    EXPECT_DOUBLE_EQ(XCP_GetCmdTimeout(Ecu, XCP_PROGRAM, 0), 0.015);
    EXPECT_DOUBLE_EQ(XCP_GetTimingParam(Ecu, 9), 0.2) << "T7";
}

// A record is taken only while the free room exceeds its size: a ring never fills completely,
// and what is in it stays readable.
TEST_F(XCPTest, TheCommandRingRefusesARecordOfItsFreeRoom)
{
    for (int i = 0; i < 100; i++) ASSERT_EQ(XCP_SendCTO(Ecu, i, XCP_GET_STATUS, Bytes{1}.data(), 1), 0) << i;
    // 100 records of 16 + 2 bytes: 248 bytes left
    Bytes big(231, 0xAA);
    EXPECT_EQ(XCP_SendCTO(Ecu, 100, XCP_USER_CMD, big.data(), 231), XCP_ErrRingFull) << "248 for 248";
    EXPECT_EQ(Wire.Out.size(), 100u) << "nothing sent";
    EXPECT_EQ(XCP_SendCTO(Ecu, 100, XCP_USER_CMD, big.data(), 230), 0);
    for (int i = 0; i <= 100; i++) arrive({0xFF});
    XCP_TPL_Poll(Ecu);
    int tag = -1;
    Bytes res, cmd;
    for (int i = 0; i <= 100; i++) {
        ASSERT_EQ(recvCTO(&tag, &res, &cmd), 0) << i;
        EXPECT_EQ(tag, i);
    }
    EXPECT_EQ(cmd.size(), 232u);
    Wire.SendFails = true;
    EXPECT_EQ(XCP_SendCTO(Ecu, 1, XCP_GET_STATUS, nullptr, 0), XCP_ErrSend);
}

// A command longer than the ECU's MAX_CTO is refused whole, whoever builds it: a transport would
// send it cut to its frame (a CAN frame of 8 bytes), and the ECU would run another command. One
// of MAX_CTO bytes goes out whole.
TEST_F(XCPTest, ACommandBeyondMaxCTOIsRefusedWhole)
{
    Ecu->MaxCTO = 8;
    EXPECT_EQ(XCP_CmdParamsMax(Ecu), 7);
    EXPECT_EQ(XCP_CmdParamsMax(nullptr), XCP_MaxCTO - 2);
    const Bytes params(8, 0x11);
    EXPECT_EQ(XCP_SendCTO(Ecu, 1, XCP_DOWNLOAD, params.data(), 8), XCP_ErrTooLong);
    EXPECT_TRUE(Wire.Out.empty()) << "nothing sent";
    int tag = -1;
    Bytes res, cmd;
    EXPECT_EQ(recvCTO(&tag, &res, &cmd), XCP_NoResponse) << "nothing waits for an answer";
    ASSERT_EQ(XCP_SendCTO(Ecu, 2, XCP_DOWNLOAD, params.data(), 7), 0);
    ASSERT_EQ(Wire.Out.size(), 1u);
    EXPECT_EQ(Wire.Out[0].size(), 8u);
}

TEST_F(XCPTest, PacketsAreSortedByTheirIdentifier)
{
    arrive({0xFD, XCP_EV_DAQ_OVERLOAD});
    arrive({0xFC, XCP_SERV_TEXT, 'h', 'i'});
    arrive({0x03, 0x11}, XCP_TPL_PacketsLost);
    arrive({0xFE, 0x20});
    EXPECT_EQ(XCP_TPL_Poll(Ecu), (int)XCP_TPL_PacketsLost);
    EXPECT_EQ(Ecu->DAQ.Overload, 1);
    EXPECT_TRUE(LogCatch::logged("XCP Slave says: hi"));
    tXCP_DTO *dto = new tXCP_DTO();
    Ecu->DAQ.OptFlags = XCP_Id_RelByte << 6;
    EXPECT_EQ(XCP_RecvDTO(Ecu, dto), XCP_BadDTO) << "PID and DAQ byte only: no data";
    EXPECT_EQ(dto->Bad, XCP_Bad_Short);
    EXPECT_EQ(XCP_RecvDTO(Ecu, dto), XCP_NoDTO);
    EXPECT_EQ(XCP_TPL_Poll(Ecu), 0);
    EXPECT_EQ(Ecu->DAQ.Overload, 0) << "cleared by the next poll";
    // a frame the transport dropped after a loss: the loss is still told (the frame is a
    // refused packet of the DTO ring)
    arrive({0x03, 0x11}, XCP_TPL_PacketsLost);
    arrive({}, XCP_TPL_BadFrame);
    EXPECT_EQ(XCP_TPL_Poll(Ecu), (int)XCP_TPL_PacketsLost);
    EXPECT_EQ(XCP_RecvDTO(Ecu, dto), XCP_BadDTO);
    EXPECT_EQ(XCP_RecvDTO(Ecu, dto), XCP_BadDTO);
    EXPECT_EQ(dto->Bad, XCP_Bad_Empty);
    EXPECT_EQ(XCP_RecvDTO(Ecu, dto), XCP_NoDTO);
    // a full DTO ring drops and says so
    const Bytes big(65000, 0x01);
    for (int i = 0; i < 5; i++) arrive(big);
    EXPECT_EQ(XCP_TPL_Poll(Ecu), XCP_ErrDTORingFull) << "256 KiB hold four of 65 kB";
    delete dto;
}

TEST_F(XCPTest, DTOsResolvedByTheirIdentificationField)
{
    tXCP_DAQInfo &d = Ecu->DAQ;
    d.DaqList = (tXCP_DAQList *)calloc(1, sizeof(tXCP_DAQList));
    d.nDaqList = 1;
    d.DaqList[0].FirstPid = 4;
    d.DaqList[0].nOdt = 2;
    d.Flags = XCP_DAQ_Timestamp;
    d.TSMode = 2;       // two bytes
    Ecu->CommMode = 0; // a little-endian ECU
    auto *dto = new tXCP_DTO();
    auto take = [&](const Bytes &p) {
        arrive(p);
        XCP_TPL_Poll(Ecu);
        return XCP_RecvDTO(Ecu, dto);
    };
    EXPECT_EQ(take({0x05}), XCP_BadDTO) << "one byte";
    EXPECT_EQ(dto->Bad, XCP_Bad_Short);
    ASSERT_EQ(take({0x05, 0xAA, 0xBB}), 0);
    EXPECT_EQ(dto->Daq, 0);
    EXPECT_EQ(dto->Odt, 1);
    EXPECT_EQ(dto->Marker, 0);
    EXPECT_EQ(dto->Length, 2);
    ASSERT_EQ(take({0x00, 0x34, 0x12, 0xCC}), 0) << "PID 0 belongs to no list: its time stamp is read";
    EXPECT_EQ(dto->Marker, 0xFF);
    EXPECT_EQ(dto->Timestamp, 0x1234u);
    EXPECT_EQ(dto->Length, 1);
    EXPECT_EQ(dto->Data[0], 0xCC);
    ASSERT_EQ(take({0x07, 0x01}), 0);
    EXPECT_EQ(dto->Timestamp, 0x1234u) << "carried over to the other ODTs";
    EXPECT_EQ(dto->Marker, 0xFF);

    d.OptFlags = XCP_Id_RelWordAligned << 6;
    arrive({0x00, 0x00});       // aligned, two bytes: refused alone
    arrive({0x01, 0x00, 0x01, 0x00, 0x55});
    XCP_TPL_Poll(Ecu);
    EXPECT_EQ(XCP_RecvDTO(Ecu, dto), XCP_BadDTO);
    ASSERT_EQ(XCP_RecvDTO(Ecu, dto), 0);
    EXPECT_EQ(dto->Daq, 1);
    EXPECT_EQ(dto->Odt, 1);
    EXPECT_EQ(dto->Data[0], 0x55);
    d.OptFlags = XCP_Id_RelWord << 6;
    arrive({0x01, 0x00, 0x00}); // ends before its data: refused alone
    arrive({0x01, 0x00, 0x00, 0x66});
    XCP_TPL_Poll(Ecu);
    EXPECT_EQ(XCP_RecvDTO(Ecu, dto), XCP_BadDTO);
    EXPECT_EQ(dto->RawLength, 3);
    ASSERT_EQ(XCP_RecvDTO(Ecu, dto), 0) << "the DTO behind it is whole: it stays";
    EXPECT_EQ(dto->Daq, 0);
    EXPECT_EQ(dto->Odt, 1);
    EXPECT_EQ(dto->Data[0], 0x66);
    delete dto;
}

TEST_F(XCPTest, StimDTOsByHand)
{
    const uint8_t data[2] = {0xD1, 0xD2};
    struct {
        int Ident, Odt;
        bool BigEndian;
        Bytes Expected;
    } cases[] = {
        {XCP_Id_Absolute, 0, false, {0x03, 0x78, 0x56, 0x34, 0x12, 0xD1, 0xD2}}, // PID 0 + 3, 4-byte stamp
        {XCP_Id_Absolute, 1, false, {0x04, 0xD1, 0xD2}},                         // no stamp after ODT 0
        {XCP_Id_RelByte, 1, false, {0x01, 0x02, 0xD1, 0xD2}},
        {XCP_Id_RelWord, 1, true, {0x01, 0x00, 0x02, 0xD1, 0xD2}},
        {XCP_Id_RelWordAligned, 1, false, {0x01, 0x00, 0x02, 0x00, 0xD1, 0xD2}},
    };
    Ecu->DAQ.Flags = XCP_DAQ_Timestamp;
    Ecu->DAQ.TSMode = 4;
    for (const auto &c : cases) {
        Wire.Out.clear();
        Ecu->DAQ.OptFlags = (uint8_t)(c.Ident << 6);
        Ecu->CommMode = c.BigEndian ? XCP_CM_BigEndian : 0;
        ASSERT_EQ(XCP_SendDTO(Ecu, c.Odt, 2, data, 2, 0x12345678u, 3), 0);
        ASSERT_EQ(Wire.Out.size(), 1u);
        EXPECT_EQ(Wire.Out[0], c.Expected) << c.Ident << " " << c.Odt;
    }
    EXPECT_EQ(XCP_SendDTO(Ecu, 1, 2, nullptr, 2, 0, 0), XCP_ErrHandle);
    EXPECT_TRUE(LogCatch::logged("Data Length out of DTO range! Len=2"));
}

TEST_F(XCPTest, TheDTORingTakesItsSizeFromTheEnvironment)
{
    struct {
        const char *Value;
        uint32_t Size;
    } cases[] = {{"4", 4u * 262144}, {"word", 262144}, {"0", 262144}, {"-3", 262144}, {"0x2", 2u * 262144}};
    for (const auto &c : cases) {
        setenv("XCP_DTO_BUF", c.Value, 1);
        XCP_Cleanup();
        setenv("NO_XCPoe", "1", 1);
        ASSERT_EQ(XCP_Init(), 0);
        unsetenv("NO_XCPoe");
        XCP_TPL_Register(&FakeTpl);
        tXCP_ECU *e = XCP_New(XCP_TPL_USB);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->DtoRing.Size, c.Size) << c.Value;
        XCP_Delete(e);
    }
    unsetenv("XCP_DTO_BUF");
}

TEST_F(XCPTest, ErrorTable)
{
    struct {
        int Err, Cmd, Param, Pre, Action;
    } rows[] = {
        {0x00, XCP_GET_STATUS, 0, XCP_Pre_None, XCP_Act_None},
        {0x01, XCP_CONNECT, 1, XCP_Pre_WaitT7, XCP_Act_RepeatNx},
        {0x01, XCP_CONNECT, 0, XCP_Pre_None, XCP_Act_RepeatNx},
        {0x01, XCP_UPLOAD, 0, XCP_Pre_SynchMTA, XCP_Act_Repeat2x},
        {0x01, XCP_WRITE_DAQ, 0, XCP_Pre_SynchWriteDAQ, XCP_Act_Repeat2x},
        {0x01, XCP_GET_DAQ_CLOCK, 0, XCP_Pre_Synch, XCP_Act_Repeat2x},
        {0x10, XCP_WRITE_DAQ, 0, XCP_Pre_WaitT7, XCP_Act_RepeatNx},
        {0x11, XCP_SET_DAQ_PTR, 0, XCP_Pre_None, XCP_Act_Repeat2x},
        {0x11, XCP_ALLOC_DAQ, 0, XCP_Pre_DAQRunning, XCP_Act_Repeat2x},
        {0x20, XCP_SYNCH, 0, XCP_Pre_None, XCP_Act_Restart},
        {0x20, XCP_GET_DAQ_CLOCK, 0, XCP_Pre_None, XCP_Act_None},
        {0x20, XCP_GET_DAQ_EVENT_INFO, 0, XCP_Pre_None, XCP_Act_UseA2L},
        {0x20, XCP_DOWNLOAD_NEXT, 0, XCP_Pre_Sequence, XCP_Act_AltCmd},
        {0x20, XCP_FREE_DAQ, 0, XCP_Pre_None, XCP_Act_Display},
        {0x22, XCP_SET_DAQ_PTR, 0, XCP_Pre_None, XCP_Act_RetryParam},
        {0x25, XCP_UNLOCK, 0, XCP_Pre_None, XCP_Act_Restart},
        {0x25, XCP_UPLOAD, 0, XCP_Pre_AccessLocked, XCP_Act_Repeat2x},
        {0x29, XCP_ALLOC_ODT, 0, XCP_Pre_DAQAlloc, XCP_Act_Repeat2x},
        {0x29, XCP_GET_STATUS, 0, XCP_Pre_None, XCP_Act_Repeat2x},
        {0x30, XCP_ALLOC_ODT_ENTRY, 0, XCP_Pre_DAQAlloc, XCP_Act_Repeat2x},
        {0x30, XCP_UPLOAD, 0, XCP_Pre_None, XCP_Act_Display},
        {0x31, XCP_GET_STATUS, 0, XCP_Pre_None, XCP_Act_Restart},
        {0x33, XCP_GET_STATUS, 0, XCP_Pre_WaitT7, XCP_Act_Repeat2x},
        {0x2A, XCP_GET_STATUS, 0, XCP_Pre_None, XCP_Act_Display},
        {0x77, XCP_GET_STATUS, 0, XCP_Pre_None, XCP_Act_Display},
    };
    for (const auto &r : rows) {
        int action = -1;
        EXPECT_EQ(XCP_GetCmdErrAction(Ecu, r.Err, r.Cmd, r.Param, &action), r.Pre) << r.Err << " " << r.Cmd;
        EXPECT_EQ(action, r.Action) << r.Err << " " << r.Cmd;
    }
}

TEST_F(XCPTest, FreeingTheDAQListsLeavesThePredefinedOnes)
{
    tXCP_DAQInfo &d = Ecu->DAQ;
    d.MinDAQ = 1;
    d.nDaqList = 3;
    d.DaqList = (tXCP_DAQList *)calloc(3, sizeof(tXCP_DAQList));
    for (int i = 0; i < 3; i++) {
        d.DaqList[i].Properties = i == 0 ? XCP_DL_Predefined : 0;
        d.DaqList[i].nOdt = 1;
        d.DaqList[i].Odt = new tXCP_ODT[1]();
        d.DaqList[i].Odt[0].nEntry = 1;
        d.DaqList[i].Odt[0].Entry = (tXCP_ODTEntry *)calloc(1, sizeof(tXCP_ODTEntry));
        d.DaqList[i].Odt[0].Entry[0] = {3, 1, 4, 5, 0x100, {}};
    }
    XCP_FreeDAQ_Lists(Ecu);
    ASSERT_EQ(d.nDaqList, 1);
    const tXCP_ODTEntry &e = d.DaqList[0].Odt[0].Entry[0];
    EXPECT_EQ(e.Number, 3);
    EXPECT_EQ(e.BitOffset, 5);
    EXPECT_EQ(e.Size, 0);
    EXPECT_EQ(e.Address, 0u);
}

TEST_F(XCPTest, ByteOrderFollowsTheFlag)
{
    Ecu->CommMode = 0;
    EXPECT_EQ(XCP_etohs(Ecu, 0x1234), 0x1234);
    Ecu->CommMode = XCP_CM_BigEndian;
    EXPECT_EQ(XCP_etohs(Ecu, 0x1234), 0x3412);
    EXPECT_EQ(XCP_htoel(Ecu, 0x11223344u), 0x44332211u);
    EXPECT_EQ(XCP_etohq(Ecu, 0x0102030405060708ull), 0x0807060504030201ull);
}

} // namespace

namespace {

// Overload indication by PID: the ECU sets the top bit of the PID of a DTO it had to delay;
// the master takes the DTO as the PID without the bit and notes the overload. Without that
// indication the bit belongs to the PID.
TEST_F(XCPTest, TheOverloadBitOfAPidIsTakenOffAndNoted)
{
    tXCP_DAQInfo &d = Ecu->DAQ;
    d.DaqList = (tXCP_DAQList *)calloc(1, sizeof(tXCP_DAQList));
    d.nDaqList = 1;
    d.DaqList[0].FirstPid = 4;
    d.DaqList[0].nOdt = 2;
    d.OptFlags = XCP_Id_Absolute << 6;
    auto *dto = new tXCP_DTO();
    struct Row {
        int Ovld;         // overload indication: 0 none, 1 by PID, 2 by event
        uint8_t Pid;      // as sent
        uint8_t Marker;   // 0: a PID of the list
        uint8_t Odt;      // as taken
        uint8_t Overload; // noted
    };
    for (const Row &r : {Row{1, 0x85, 0, 1, 1}, Row{1, 0x05, 0, 1, 0}, Row{0, 0x85, 0xFF, 0x85, 0},
                         Row{2, 0x84, 0xFF, 0x84, 0}}) {
        d.Flags = (uint8_t)(r.Ovld << XCP_DAQ_OvldShift);
        arrive({r.Pid, 0xAB});
        XCP_TPL_Poll(Ecu); // clears the overload of the last poll
        ASSERT_EQ(XCP_RecvDTO(Ecu, dto), 0) << (int)r.Pid;
        EXPECT_EQ(dto->Marker, r.Marker) << r.Ovld << " " << (int)r.Pid;
        EXPECT_EQ(dto->Odt, r.Odt) << r.Ovld << " " << (int)r.Pid;
        if (r.Marker == 0) {
            EXPECT_EQ(dto->Daq, 0);
        }
        EXPECT_EQ(d.Overload, r.Overload) << r.Ovld << " " << (int)r.Pid;
        EXPECT_EQ(dto->Length, 1);
        EXPECT_EQ(dto->Data[0], 0xAB);
    }
    delete dto;
}

// What is no DTO goes to the caller as a refused packet with the reason and its bytes: a packet
// of no bytes, a frame the transport dropped, a packet longer than MAX_DTO, what came of frames a
// datagram cut short (never taken for the DTO or the answer its first bytes look like); the DTO
// behind them is taken as usual.
TEST_F(XCPTest, PacketsThatAreNoDTOAreRefusedWithTheirReason)
{
    Ecu->MaxDTO = 8;
    Ecu->DAQ.OptFlags = XCP_Id_Absolute << 6;
    auto *dto = new tXCP_DTO();
    arrive({});
    arrive({}, XCP_TPL_BadFrame); // a frame whose length field was 0
    Bytes big(9, 0x11);
    arrive(big);
    arrive({0x00, 0x44, 0x55}, XCP_TPL_CutFrame);
    arrive({0xFF, 0x00}, XCP_TPL_CutFrame);
    arrive({0x02, 0x33});
    arrive({}, XCP_TPL_ConnLost);
    EXPECT_EQ(XCP_TPL_Poll(Ecu), (int)XCP_TPL_ConnLost);
    ASSERT_EQ(XCP_RecvDTO(Ecu, dto), XCP_BadDTO);
    EXPECT_EQ(dto->Bad, XCP_Bad_Empty);
    ASSERT_EQ(XCP_RecvDTO(Ecu, dto), XCP_BadDTO);
    EXPECT_EQ(dto->Bad, XCP_Bad_Empty);
    ASSERT_EQ(XCP_RecvDTO(Ecu, dto), XCP_BadDTO);
    EXPECT_EQ(dto->Bad, XCP_Bad_TooLong);
    EXPECT_EQ(dto->RawLength, 9);
    EXPECT_EQ(dto->Head[0], 0x11);
    for (const Bytes &cut : {Bytes{0x00, 0x44, 0x55}, Bytes{0xFF, 0x00}}) {
        ASSERT_EQ(XCP_RecvDTO(Ecu, dto), XCP_BadDTO);
        EXPECT_EQ(dto->Bad, XCP_Bad_Cut);
        ASSERT_EQ(dto->RawLength, cut.size());
        EXPECT_EQ(Bytes(dto->Head, dto->Head + cut.size()), cut);
    }
    ASSERT_EQ(XCP_RecvDTO(Ecu, dto), 0);
    EXPECT_EQ(dto->Odt, 2);
    EXPECT_EQ(dto->Data[0], 0x33);
    EXPECT_EQ(XCP_RecvDTO(Ecu, dto), XCP_NoDTO) << "the lost connection is no packet";
    delete dto;
}

} // namespace
