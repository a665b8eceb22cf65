// Tests of the XCP master against the stand-in slave on 127.0.0.1 (the example ECU DemoECU,
// over TCP and UDP): the automatic measurement start, the values measured and mapped, the STIM
// list's period and the slave's echo, the DAQ clock, the stop at the test-run end; the faults
// of the slave's table (no answer, busy, lost and split frames, short DTOs, a SYNCH answered
// positively, a command ring that refuses), the DTO time-out, and the bad input of the files.
#include "tests/cosim/xcp/VK_XCP_TestUtil.h"

#include "tests/common/FreePorts_TestUtil.h"
#include "tests/common/LockCount_TestUtil.h"
#include "tests/common/LoopProc_TestUtil.h"
#include "tests/common/XcpDemoEcu_TestUtil.h"

#include "cosim/xcp/XCP_On_CAN.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <utime.h>

namespace {

class XcpMaster : public XcpMasterFixture {
  protected:
    std::unique_ptr<XcpSlave> Slave;
    void TearDown() override
    {
        XcpMasterFixture::TearDown();
        if (Slave) Slave->Stop();
    }
    // The DemoECU slave (its events fired by the test unless real is set) and its files.
    void demo(bool tcp = true, bool realEvents = false, int maxCto = 8)
    {
        XcpSlaveConfig c = DemoEcu::config(tcp, 0);
        c.RunEvents = realEvents;
        c.MaxCto = maxCto;
        Slave = std::make_unique<XcpSlave>(c);
        DemoEcu::install(*Slave);
        ASSERT_TRUE(Slave->Start());
        exampleEcuFiles();
    }
    // The DemoECU slave on CAN FD (64-byte DTOs) behind CanWire, its events fired by the test,
    // and its files.
    void demoOnCanFd()
    {
        XcpSlaveConfig c = DemoEcu::config(true, 0);
        c.RunEvents = false;
        c.MaxDto = 64;
        c.CanSend = CanWire::reply;
        Slave = std::make_unique<XcpSlave>(c);
        DemoEcu::install(*Slave);
        ASSERT_TRUE(Slave->Start());
        exampleEcuFiles();
        CanWire::Slave = Slave.get();
        CanWire::Sent.clear();
    }
    bool running() { return ecu().SessionStatus == XCPSS_Running; }
    // Fires the 10 ms event and cycles until the measured counter shows it.
    bool event10ms()
    {
        const double before = quant("XCP.DemoECU.M.Counter");
        Slave->Trigger(0);
        return runUntil([&] { return quant("XCP.DemoECU.M.Counter") != before; }, 1.0);
    }
};

class XcpMasterDemo : public XcpMaster, public ::testing::WithParamInterface<bool> {};

// As a user runs the example: the start connects and programs, the cycles start the
// measurement, every 10 ms event raises the counter by 1 and its mapping holds twice that, the
// STIM list sends Car.v every 10 cycles and the echo brings it back, the end stops and
// disconnects.
TEST_P(XcpMasterDemo, MeasuresStimulatesAndStops)
{
    demo(GetParam());
    ASSERT_EQ(start(xcpParameters(GetParam(), Slave->Port())), 0);
    EXPECT_EQ(ecu().SessionStatus, XCPSS_Clock) << "programmed, the start of the measurement asked for";
    EXPECT_TRUE(Slave->Connected());
    // the start phase is held until the ECU measures
    int held = 0;
    for (; held < 3000 && cycle() != 0; held++) usleep(1000);
    EXPECT_GE(held, 2) << "GET_DAQ_CLOCK and START_STOP_SYNCH are cycles of their own";
    EXPECT_TRUE(running());
    EXPECT_EQ(ecu().RunState, XCPRS_None);
    EXPECT_TRUE(Slave->Running());
    ASSERT_TRUE(event10ms());
    double last = quant("XCP.DemoECU.M.Counter");
    for (int i = 0; i < 5; i++) {
        ASSERT_TRUE(event10ms());
        const double c = quant("XCP.DemoECU.M.Counter");
        EXPECT_EQ(c, last + 1);
        EXPECT_EQ(quant("XCP.DemoECU.M.Twice"), 2 * c);
        last = c;
    }
    CarV = 12.5;
    usleep(30000); // what is on its way has arrived
    const int stims0 = Slave->StimReceived();
    for (int i = 0; i < 100; i++) {
        cycle();
        usleep(1000); // cycles of 1 ms of the host's clock, whose 10 ms are the ECU's event period
    }
    usleep(30000);
    EXPECT_EQ(Slave->StimReceived() - stims0, 10) << "every 10 cycles of 1 ms";
    EXPECT_FLOAT_EQ(Slave->F32(DemoEcu::VehSpeed), 12.5f);
    ASSERT_TRUE(event10ms());
    EXPECT_FLOAT_EQ((float)quant("XCP.DemoECU.M.Echo"), 12.5f) << "the slave's echo";
    EXPECT_TRUE(problems().empty()) << problems()[0];

    VK_XCP_TestRun_End();
    EXPECT_EQ(ecu().SessionStatus, XCPSS_Disconnected);
    runUntil([&] { return !Slave->Connected(); }, 1.0);
    EXPECT_FALSE(Slave->Running());
    EXPECT_FALSE(Slave->Connected());
    EXPECT_EQ(Slave->Count(0xDD), 2) << "START_STOP_SYNCH start and stop";
    EXPECT_EQ(Slave->Count(0xFE), 1) << "DISCONNECT";
}

// A slave that fills every data packet up to a multiple of 4 bytes (as a widely used XCP slave
// library does): the fill bytes behind an ODT's data are no data. The 10 ms list's packet (12
// bytes) needs none, the 100 ms list's (PID, time stamp, the sine's 2 bytes: 7) gets one; both
// are measured, none is refused.
TEST_P(XcpMasterDemo, FillBytesBehindTheDataAreTaken)
{
    XcpSlaveConfig c = DemoEcu::config(GetParam(), 0);
    c.RunEvents = false;
    c.PadDto = 4;
    Slave = std::make_unique<XcpSlave>(c);
    DemoEcu::install(*Slave);
    ASSERT_TRUE(Slave->Start());
    exampleEcuFiles();
    ASSERT_EQ(start(xcpParameters(GetParam(), Slave->Port())), 0);
    ASSERT_TRUE(runUntil([&] { return running(); }));
    for (int i = 1; i <= 8; i++) {
        ASSERT_TRUE(event10ms()) << i;
        EXPECT_EQ(quant("XCP.DemoECU.M.Twice"), 2 * quant("XCP.DemoECU.M.Counter"));
        const double before = quant("XCP.DemoECU.M.Sine");
        Slave->Trigger(1);
        // the sine after the event: 1000 sin(2 pi 0.1 i) in thousandths
        const double want = std::lround(1000 * std::sin(2 * M_PI * 0.1 * i)) * 0.001;
        ASSERT_TRUE(runUntil([&] { return quant("XCP.DemoECU.M.Sine") != before || want == before; }, 1.0)) << i;
        EXPECT_NEAR(quant("XCP.DemoECU.M.Sine"), want, 1e-9) << i;
    }
    EXPECT_TRUE(runUntil([&] { return ecu().nGoodDTO == 16; }, 1.0)) << ecu().nGoodDTO << " DTOs taken";
    EXPECT_TRUE(running());
    EXPECT_EQ(ecu().nBadDTO, 0);
    EXPECT_TRUE(problems().empty()) << problems()[0];
}

// The STIM list goes out at its period from the measurement's first cycle on: while the core's
// start phase runs its cycles as fast as they go (the simulation's time racing ahead of the
// ECU's clock, as the ramp-up does at 500 times real time), once per period of the host's clock,
// the ECU's; then, in cycles paced to the host's clock, every 10 cycles. The master's time
// stamps in the STIM DTOs the slave took show when they were sent.
TEST_P(XcpMasterDemo, StimGoesAtItsPeriodFromTheFirstCycle)
{
    demo(GetParam());
    ASSERT_EQ(start(xcpParameters(GetParam(), Slave->Port())), 0);
    SimCore.State = SCState_StartSim;
    const int64_t t0 = SysGetUTime();
    int racing = 0;
    for (; SysGetUTime() - t0 < 100000; racing++) cycle(); // 100 ms of the host's clock, unpaced
    ASSERT_TRUE(running()) << ecu().SessionStatus;
    ASSERT_GT(racing, 1000) << "the start phase far ahead of the host's clock";
    const uint32_t paced = (uint32_t)SysGetUTime();
    SimCore.State = SCState_Simulate;
    for (int i = 0; i < 200; i++) {
        cycle();
        usleep(1000);
    }
    usleep(30000); // what is on its way has arrived
    const std::vector<uint32_t> st = Slave->StimStamps();
    std::vector<uint32_t> fast, slow;
    for (uint32_t s : st) ((int32_t)(s - paced) < 0 ? fast : slow).push_back(s);
    EXPECT_GE(fast.size(), 3u) << "sent while the start phase ran";
    EXPECT_LE(fast.size(), 11u) << "at most one per 10 ms of its 100 ms, not per 10 of its " << racing << " cycles";
    EXPECT_GE(slow.size(), 18u) << "every 10 of the 200 paced cycles";
    EXPECT_LE(slow.size(), 21u);
    for (const std::vector<uint32_t> *phase : {&fast, &slow}) {
        uint32_t least = UINT32_MAX;
        for (size_t i = 1; i < phase->size(); i++) least = std::min(least, (*phase)[i] - (*phase)[i - 1]);
        EXPECT_GE(least, 10000u) << "the period, 10 ms, between two sends [us]" << (phase == &fast ? " racing" : " paced");
    }
    EXPECT_EQ(Slave->StimReceived(), (int)st.size()) << "each with its time stamp";
    EXPECT_TRUE(problems().empty()) << problems()[0];
}

// Across the start phase's end the STIM list keeps its period: the core's last cycle of the start
// and the simulation's first cycles come within a millisecond of the host's clock after the
// racing cycles, whose simulation time is seconds ahead of the last send. Every STIM DTO follows
// the one before by at least the period, 10 ms, of the host's clock (the master's stamps, in
// us, the clock's resolution).
TEST_P(XcpMasterDemo, StimKeepsItsPeriodAcrossTheStartPhasesEnd)
{
    demo(GetParam());
    ASSERT_EQ(start(xcpParameters(GetParam(), Slave->Port())), 0);
    const tDAQ_PgmDataDAQ &stim = ecu().PgmDAQ[2];
    ASSERT_EQ(stim.Direction, XCPDir_STIM);
    int sent = 0;
    double last = stim.SentHost;
    auto step = [&] {
        cycle();
        if (stim.SentHost != last) sent++;
        last = stim.SentHost;
    };
    SimCore.State = SCState_StartSim;
    const int64_t t0 = SysGetUTime();
    while (SysGetUTime() - t0 < 35000) step(); // 35 ms of the host's clock, unpaced
    ASSERT_TRUE(running()) << ecu().SessionStatus;
    const int inStart = sent;
    SimCore.State = SCState_StartLastCycle;
    step();
    SimCore.State = SCState_Simulate;
    for (int i = 0; i < 60; i++) {
        step();
        usleep(1000);
    }
    const double end = SysGetTime() + 2.0; // what is on its way arrives
    while (Slave->StimReceived() < sent && SysGetTime() < end) usleep(1000);
    const std::vector<uint32_t> st = Slave->StimStamps();
    ASSERT_EQ((int)st.size(), sent);
    ASSERT_GE(inStart, 1) << "sent in the start phase";
    ASSERT_GE(sent - inStart, 3) << "sent in the 60 paced cycles";
    for (size_t i = 1; i < st.size(); i++)
        EXPECT_GE(st[i] - st[i - 1], 10000u) << "between STIM DTOs " << i - 1 << " and " << i << " [us]";
    EXPECT_TRUE(problems().empty()) << problems()[0];
}

INSTANTIATE_TEST_SUITE_P(TcpAndUdp, XcpMasterDemo, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "Tcp" : "Udp"; });

// The stand-in slave as the program xcpslave (TCP and UDP): what it prints follows the order of
// events (connected, started, stopped, disconnected), also when the measurement's stop and the
// disconnect come within one of its looks.
TEST_P(XcpMasterDemo, TheSlaveProgramTellsTheEventsInTheirOrder)
{
    const bool tcp = GetParam();
    const int port = tcp ? freePortBlock(1) : freeDatagramPort();
    ASSERT_GT(port, 0);
    const fs::path out = Dir / "slave.out";
    std::vector<std::string> args = {XCPSLAVE_PATH, "--port", std::to_string(port)};
    if (!tcp) args.push_back("--udp");
    const pid_t pid = loopproc::spawn(args, out);
    ASSERT_GT(pid, 0);
    auto text = [&] {
        std::ifstream in(out);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const bool up = runUntil([&] { return text().find("Ctrl-C ends it") != std::string::npos; }, 5.0);
    if (up) {
        exampleEcuFiles();
        EXPECT_EQ(start(xcpParameters(tcp, port)), 0);
        EXPECT_TRUE(runUntil([&] { return running(); }));
        EXPECT_TRUE(runUntil([&] { return text().find("measurement started") != std::string::npos; }, 2.0));
        // the stop and the disconnect back to back, as a test-run end with a quick ECU sends them
        const uint8_t stop = 0;
        EXPECT_EQ(XCP_SendCTO(ecu().Xcp, XCPTag_Sequence, XCP_START_STOP_SYNCH, &stop, 1), 0);
        EXPECT_EQ(XCP_SendCTO(ecu().Xcp, XCPTag_Sequence, XCP_DISCONNECT, nullptr, 0), 0);
        runUntil([&] { return text().find("master disconnected") != std::string::npos; }, 2.0);
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(up) << text();
    const std::string t = text();
    const size_t connected = t.find("master connected"), started = t.find("measurement started"),
                 stopped = t.find("measurement stopped"), disconnected = t.find("master disconnected");
    ASSERT_NE(disconnected, std::string::npos) << t;
    EXPECT_LT(connected, started) << t;
    EXPECT_LT(started, stopped) << t;
    EXPECT_LT(stopped, disconnected) << t;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << t;
}

// The example's measurement over XCP on CAN FD: the same values as over Ethernet.
TEST_F(XcpMaster, MeasuresAndStimulatesOverCANFD)
{
    demoOnCanFd();
    if (HasFatalFailure()) return;
    XCP_CAN_SendFD = CanWire::send;
    const fs::path params = xcpParameters(true, 0, canFD());
    ASSERT_EQ(start(params), 0);
    for (int held = 0; held < 3000 && cycle() != 0; held++) usleep(1000);
    ASSERT_TRUE(running());
    double last = quant("XCP.DemoECU.M.Counter");
    for (int i = 0; i < 5; i++) {
        ASSERT_TRUE(event10ms());
        const double v = quant("XCP.DemoECU.M.Counter");
        EXPECT_EQ(v, last + 1);
        EXPECT_EQ(quant("XCP.DemoECU.M.Twice"), 2 * v);
        last = v;
    }
    CarV = 7.25;
    for (int i = 0; i < 30; i++) {
        cycle();
        usleep(1000); // cycles of 1 ms of the host's clock: the STIM list goes out every 10
    }
    usleep(20000);
    ASSERT_TRUE(event10ms());
    EXPECT_FLOAT_EQ(Slave->F32(DemoEcu::VehSpeed), 7.25f);
    ASSERT_TRUE(runUntil([&] { return (float)quant("XCP.DemoECU.M.Echo") == 7.25f; }, 1.0)) << "the slave's echo";
    VK_XCP_TestRun_End();
    EXPECT_EQ(ecu().SessionStatus, XCPSS_Disconnected);
    for (int i = 0; i < 500 && Slave->Count(0xFE) == 0; i++) usleep(1000); // the slave's thread takes it
    EXPECT_EQ(Slave->Count(0xFE), 1) << "DISCONNECT";
    EXPECT_TRUE(problems().empty()) << problems()[0];
    // every frame of the master: its identifier, FD format with bit-rate switch, the packet's own
    // length rounded up to a length code
    ASSERT_FALSE(CanWire::Sent.empty());
    for (const tCANFD_Msg &m : CanWire::Sent) {
        EXPECT_EQ(m.Id, 0x7E0u);
        EXPECT_TRUE(m.FDF && m.BRS);
    }
    EXPECT_EQ(CanWire::Sent[0].DLC, 2) << "CONNECT: 2 bytes";
    XCP_CAN_SendFD = XCP_CAN_SendFD_Dummy;
}

// An ECU on CAN that never answers the connect: the error names where it is reached, the CAN
// kind, slot and channel and the identifiers, not only "CAN".
TEST_F(XcpMaster, AnUnansweredConnectOnCANNamesItsSlotAndIdentifiers)
{
    exampleEcuFiles();
    XCP_CAN_SendFD = [](int, int, tCANFD_Msg *) { return 0; }; // sent, never answered
    const fs::path params = xcpParameters(true, 0, {{"ECU.0.TransportLayer", "CAN"},
                                                    {"ECU.0.TransportLayer.CAN.CAN_Slot", "2"},
                                                    {"ECU.0.TransportLayer.CAN.CAN_Ch", "1"},
                                                    {"ECU.0.TransportLayer.CAN.IDs", "0x400007E0 0x400007E8 0x7DF"},
                                                    {"ECU.0.TransportLayer.CAN.ConfigFD", "2000000 80 70 1 1 1 ON"},
                                                    {"ECU.0.ErrorHandling.Timeout", "0.3"}});
    ASSERT_EQ(start(params), 0);
    XCP_CAN_SendFD = XCP_CAN_SendFD_Dummy;
    EXPECT_EQ(ecu().SessionStatus, XCPSS_Aborted);
    EXPECT_TRUE(reported("XCP ECU #0 (DemoECU): Cannot connect (Timeout) to CAN FD slot 2 channel 1, master 0x7E0, "
                         "slave 0x7E8"))
        << (Reports.empty() ? "" : Reports.back());
}

// A test-run start on a thread of its own (over ZID) leaves the ECU's answers to the cycle beside
// it, which takes an answer to CONNECT or FREE_DAQ only while the session awaits one, and any
// answer only while the engine awaits one. So both must await it before the command leaves: set after the send, a loaded machine that held
// the start's thread between the two let the cycle drop the answer, and the start ended 5 s later
// with "Cannot connect (Timeout)" (seen in about 1 of 100 runs of the run-after-run XCP test under
// load), or, for FREE_DAQ, waited without an end.
std::map<int, int> StatusAtSend, ProtocolAtSend; // by command code: the states when it left
TEST_F(XcpMaster, TheSessionAwaitsTheAnswerBeforeTheStartsCommandsLeave)
{
    demoOnCanFd();
    if (HasFatalFailure()) return;
    StatusAtSend.clear();
    ProtocolAtSend.clear();
    XCP_CAN_SendFD = [](int slot, int ch, tCANFD_Msg *m) {
        StatusAtSend.emplace(m->Data[0], VK_XCP[0].SessionStatus);
        ProtocolAtSend.emplace(m->Data[0], VK_XCP[0].ProtocolStatus);
        return CanWire::send(slot, ch, m);
    };
    ASSERT_EQ(start(xcpParameters(true, 0, canFD())), 0);
    XCP_CAN_SendFD = XCP_CAN_SendFD_Dummy;
    EXPECT_EQ(StatusAtSend[0xFF], XCPSS_ConnectSent) << "CONNECT";
    ASSERT_EQ(StatusAtSend.count(0xD6), 1u) << "FREE_DAQ sent";
    EXPECT_EQ(StatusAtSend[0xD6], XCPSS_FreeDAQSent) << "FREE_DAQ";
    // and the engine awaits an answer to each of them (or drops what the cycle takes first)
    for (const auto &[cmd, state] : ProtocolAtSend) EXPECT_EQ(state, XCPPS_Sent) << "command 0x" << std::hex << cmd;
}

// The master's cycle while the example measures (its events by the slave's clock, the STIM list
// going out every 10 cycles) takes no heap memory and no lock.
TEST_P(XcpMasterDemo, ACycleAllocatesNothingAndTakesNoLock)
{
    if (!lockCountingWorks()) GTEST_SKIP() << "the allocation and lock counting is not in use (sanitizers)";
    demo(GetParam(), true);
    ASSERT_EQ(start(xcpParameters(GetParam(), Slave->Port())), 0);
    ASSERT_TRUE(runUntil([&] { return running() && quant("XCP.DemoECU.M.Counter") > 0; }));
    const int stims = Slave->StimReceived();
    const double counter = quant("XCP.DemoECU.M.Counter");
    lockCountBegin(nullptr);
    for (int i = 0; i < 300; i++) {
        cycle();
        usleep(1000);
    }
    const tLockCount c = lockCountEnd();
    EXPECT_EQ(c.Allocs, 0) << lockCountSites(c);
    EXPECT_EQ(c.Locks, 0) << lockCountSites(c);
    EXPECT_GT(quant("XCP.DemoECU.M.Counter"), counter) << "measured meanwhile";
    usleep(20000);
    EXPECT_GE(Slave->StimReceived() - stims, 25) << "stimulated meanwhile (about 30)";
    EXPECT_TRUE(problems().empty()) << problems()[0];
}

// The programming sequence byte by byte: what the slave received for the example's lists.
TEST_F(XcpMaster, ProgrammingSequenceOnTheWire)
{
    demo();
    ASSERT_EQ(start(xcpParameters(true, Slave->Port())), 0);
    std::vector<std::vector<uint8_t>> expected = {
        {0xFF, 0x00},                         // CONNECT
        {0xD6},                               // FREE_DAQ
        {0xDA},                               // GET_DAQ_PROCESSOR_INFO
        {0xD9},                               // GET_DAQ_RESOLUTION_INFO
        {0xD7, 0, 0, 0},                      // GET_DAQ_EVENT_INFO 0
        {0xD7, 0, 1, 0},                      //                    1
        {0xD5, 0, 3, 0},                      // ALLOC_DAQ 3
        {0xD4, 0, 0, 0, 1},                   // ALLOC_ODT list 0, 1 ODT
        {0xD4, 0, 1, 0, 1},                   //
        {0xD4, 0, 2, 0, 1},                   //
        {0xD3, 0, 0, 0, 0, 3},                // ALLOC_ODT_ENTRY list 0 ODT 0: 3 entries
        {0xD3, 0, 1, 0, 0, 1},                //
        {0xD3, 0, 2, 0, 0, 1},                //
        {0xE2, 0, 0, 0, 0, 0},                // SET_DAQ_PTR 0 0 0
        {0xE1, 0, 2, 0, 0x00, 0x10, 0, 0},    // WRITE_DAQ 2 bytes at 0x1000
        {0xE1, 0, 4, 0, 0x0C, 0x10, 0, 0},    //           4 bytes at 0x100C
        {0xE1, 0, 1, 0, 0x12, 0x10, 0, 0},    //           1 byte at 0x1012
        {0xE2, 0, 1, 0, 0, 0},                //
        {0xE1, 0, 2, 0, 0x10, 0x10, 0, 0},    //
        {0xE2, 0, 2, 0, 0, 0},                //
        {0xE1, 0, 4, 0, 0x08, 0x10, 0, 0},    //
        {0xE0, 0x10, 0, 0, 0, 0, 1, 0},       // SET_DAQ_LIST_MODE time stamps, list 0, event 0
        {0xDE, 2, 0, 0},                      // START_STOP_DAQ_LIST select 0
        {0xE0, 0x10, 1, 0, 1, 0, 1, 1},       //                   list 1, event 1, priority 1
        {0xDE, 2, 1, 0},                      //
        {0xE0, 0x12, 2, 0, 0, 0, 1, 0},       // STIM direction
        {0xDE, 2, 2, 0},                      //
    };
    EXPECT_EQ(Slave->Commands(), expected);
    ASSERT_TRUE(runUntil([&] { return running(); }));
    const auto all = Slave->Commands();
    EXPECT_EQ(all.size(), expected.size() + 2);
    EXPECT_EQ(all[expected.size()], (std::vector<uint8_t>{0xDC})) << "GET_DAQ_CLOCK";
    EXPECT_EQ(all[expected.size() + 1], (std::vector<uint8_t>{0xDD, 1})) << "START_STOP_SYNCH start";
}

// (A CONNECT answer with MAX_CTO 0 is refused: XcpHostileSlave.)
TEST_F(XcpMaster, DaqClockSetsTheTimeOffset)
{
    demo(true, false, 8);
    Slave->SetClock(1000000); // 1 s in ticks of 1 us
    ASSERT_EQ(start(xcpParameters(true, Slave->Port())), 0);
    EXPECT_EQ(ecu().Xcp->MaxCTO, 8);
    ASSERT_TRUE(runUntil([&] { return running(); }));
    EXPECT_NEAR(ecu().TimeOffset, 1.0 - ecu().ClockReqTime, 1e-9);
    EXPECT_NEAR(ecu().TimeOffsetWC, 1.0 - ecu().ClockReqTimeWC, 1e-9);
}

// An ECU that never answers the connect fails the start within the time-out; the session is
// aborted and the next start connects.
TEST_F(XcpMaster, AnUnansweredConnectIsBounded)
{
    demo();
    Slave->AddFault({XcpFault::NoAnswer, 0xFF, 1000});
    const double t0 = SysGetTime();
    ASSERT_EQ(start(xcpParameters(true, Slave->Port(), {{"ECU.0.ErrorHandling.Timeout", "0.3"}})), 0);
    EXPECT_LT(SysGetTime() - t0, 2.0);
    EXPECT_EQ(ecu().SessionStatus, XCPSS_Aborted);
    EXPECT_TRUE(reported("XCP ECU #0 (DemoECU): Cannot connect (Timeout)"));
}

// A busy answer in the DAQ description (a state that takes error answers as a DAQ list error)
// ends the start's sequence: the session is aborted and disconnected, the start goes on.
TEST_F(XcpMaster, ABusyAnswerInTheDescriptionEndsTheSequence)
{
    demo();
    Slave->AddFault({XcpFault::Busy, 0xDA, 1});
    ASSERT_EQ(start(xcpParameters(true, Slave->Port())), 0);
    EXPECT_TRUE(reported("XCP ECU #0 (DemoECU): DAQ Lists not ready (Timeout)"));
    EXPECT_EQ(ecu().SessionStatus, XCPSS_Aborted);
    ASSERT_TRUE(runUntil([&] { return ecu().SessionStatus == XCPSS_Disconnected && Slave->Count(0xFE) == 1; }, 1.0))
        << "DISCONNECT sent";
}

// A command that times out is followed by SYNCH; a slave answering SYNCH positively (against
// the standard) still ends the pre-action, and the command is repeated.
TEST_F(XcpMaster, ATimeOutIsFollowedBySynchAndTheCommandRepeated)
{
    demo();
    Slave->AddFault({XcpFault::NoAnswer, 0xD9, 1});
    Slave->AddFault({XcpFault::SynchAnswer, 0xFC, 1});
    ASSERT_EQ(start(xcpParameters(true, Slave->Port(), {{"ECU.0.Protocol.Timings", "30 30 30 30 30 30 30"}})), 0);
    EXPECT_EQ(Slave->Count(0xFC), 1) << "SYNCH";
    EXPECT_EQ(Slave->Count(0xD9), 2) << "GET_DAQ_RESOLUTION_INFO again";
    EXPECT_EQ(ecu().SessionStatus, XCPSS_Clock);
}

// An ECU that refuses to start its measurement: the held start phase ends with an error instead
// of holding the simulation for ever.
TEST_F(XcpMaster, AMeasurementThatNeverStartsReleasesTheStart)
{
    demo();
    Slave->AddFault({XcpFault::Refuse, 0xDD, 1000, 0, 0x29});
    ASSERT_EQ(start(xcpParameters(true, Slave->Port(), {{"ECU.0.Protocol.Timings", "30 30 30 30 30 30 30"}})), 0);
    int calc = 1;
    const double end = SysGetTime() + 3.0;
    while (calc == 1 && SysGetTime() < end) calc = cycle(), usleep(1000);
    EXPECT_EQ(calc, -1) << ecu().SessionStatus;
    EXPECT_FALSE(running());
    EXPECT_TRUE(reported("XCP Error ECU 0"));
    EXPECT_EQ(cycle(), 0) << "once";
}

TEST_F(XcpMaster, LostSplitAndShortFrames)
{
    demo();
    ASSERT_EQ(start(xcpParameters(true, Slave->Port())), 0);
    ASSERT_TRUE(runUntil([&] { return running(); }));
    Slave->AddFault({XcpFault::SplitFrames});
    ASSERT_TRUE(event10ms());
    ASSERT_TRUE(event10ms()) << "frames in two pieces";
    Slave->AddFault({XcpFault::ShortDTO, 0, 1, 0, 3});
    const double c0 = quant("XCP.DemoECU.M.Counter");
    Slave->Trigger(0); // cut within the time stamp
    for (int i = 0; i < 50; i++) cycle(), usleep(200);
    EXPECT_EQ(quant("XCP.DemoECU.M.Counter"), c0) << "a packet cut short is refused";
    EXPECT_TRUE(running()) << "one refused packet does not end the measurement";
    ASSERT_TRUE(event10ms());
    EXPECT_EQ(quant("XCP.DemoECU.M.Counter"), c0 + 2);
    Slave->AddFault({XcpFault::LoseFrame, 0, 1, 2});
    for (int i = 0; i < 4; i++) Slave->Trigger(0);
    runUntil([&] { return reported("Rx CTR mismatch"); }, 1.0);
    ASSERT_EQ(problems().size(), 2u);
    // PID 0, then the first two bytes of the time stamp
    EXPECT_TRUE(std::regex_match(problems()[0], std::regex("0: XCP ECU #0 \\(DemoECU\\): data packet refused: 3 bytes "
                                                           "\\[00 [0-9a-f]{2} [0-9a-f]{2}\\]: ends within its packet "
                                                           "header \\(5 bytes and data expected\\)")))
        << problems()[0];
    EXPECT_EQ(problems()[1], "0: XCP ECU DemoECU: Rx CTR mismatch detected. Possible data loss.") << "once a second";
}

TEST_F(XcpMaster, NoDTOsForLongerThanTheTimeOutAbortTheMeasurement)
{
    demo();
    ASSERT_EQ(start(xcpParameters(true, Slave->Port())), 0);
    ASSERT_TRUE(runUntil([&] { return running(); }));
    EXPECT_DOUBLE_EQ(ecu().DTOTimeout, 1.0);
    ASSERT_TRUE(runUntil([&] { return ecu().SessionStatus == XCPSS_Connected; }, 2.0));
    ASSERT_EQ(problems().size(), 1u);
    EXPECT_TRUE(std::regex_match(problems()[0], std::regex("0: XCP: DTO Timeout -> Data Acquisition aborted! \\(ECU #0 "
                                                           "\\(DemoECU\\) sent no data for 1\\.\\d\\d s, time-out 1\\.00 s\\)")))
        << problems()[0];
}

// A command the full command ring refuses is never answered: it is taken as timed out, so that
// the sequence falls back instead of waiting for ever.
TEST_F(XcpMaster, ACommandTheFullRingRefusesTimesOut)
{
    demo();
    ASSERT_EQ(start(xcpParameters(true, Slave->Port(), {{"ECU.0.Protocol.Timings", "30 30 30 30 30 30 30"}})), 0);
    ASSERT_TRUE(runUntil([&] { return running(); }));
    VK_XCP_StopDAQSession(0, 0, 1.0);
    ASSERT_EQ(ecu().SessionStatus, XCPSS_Programmed);
    Slave->AddFault({XcpFault::NoAnswer, 0xFD, 10000});
    ecu().Xcp->CmdTimingIdx[0xFD] = 5; // user code's commands wait a minute for their answers
    ecu().Xcp->Timing[5] = 60000;
    int n = 0;
    while (XCP_SendCTO(ecu().Xcp, 5, 0xFD, nullptr, 0) == 0) n++; // user code's GET_STATUS
    EXPECT_GT(n, 100);
    ecu().SessionStatus = XCPSS_Clock; // the start of the measurement asked for: GET_DAQ_CLOCK
    cycle();
    EXPECT_EQ(ecu().SessionStatus, XCPSS_ClockSent);
    EXPECT_EQ(ecu().Refused, 1);
    ASSERT_TRUE(runUntil([&] { return ecu().SessionStatus != XCPSS_ClockSent; }, 3.0)) << "not stuck";
}

TEST_F(XcpMaster, BadInputIsReported)
{
    demo();
    std::ofstream(Dir / "DemoECU.asap2") << "#INFOFILE1.1 - Do not remove this line!\n"
                                            "FileIdent = Vantorix-ASAP2Parameters 1\nProject = Empty\n";
    ASSERT_EQ(start(xcpParameters(true, Slave->Port())), 0);
    EXPECT_TRUE(reported("1: XCP ECU #0 (DemoECU): Importing ASAP2 Parameters failed") ||
                reported("0: XCP ECU #0 (DemoECU): Importing ASAP2 Parameters failed"));
    EXPECT_EQ(ecu().A2l, nullptr);
    Reports.clear();
    EXPECT_EQ(VK_XCP_A2lVar_Register("Counter"), nullptr);
    EXPECT_EQ(problems(), std::vector<std::string>{"1: Missing ECU number in ASAP2 mapping 'Counter'"});
}

TEST_F(XcpMaster, ARunningMeasurementKeepsItsConfiguration)
{
    demo();
    const fs::path params = xcpParameters(true, Slave->Port());
    ASSERT_EQ(start(params), 0);
    ASSERT_TRUE(runUntil([&] { return running(); }));
    const fs::path daq = Dir / "DemoECU.daq";
    struct stat st;
    stat(daq.c_str(), &st);
    utimbuf t{st.st_atime, st.st_mtime + 10}; // the file changed
    utime(daq.c_str(), &t);
    ASSERT_EQ(start(params, 0), 0);
    EXPECT_EQ(problems(), std::vector<std::string>{
                           "0: XCP ECU #0 (DemoECU): Configuration update skipped because of running data acquisition"});
    EXPECT_EQ(ecu().SessionStatus, XCPSS_Running);
    ASSERT_TRUE(event10ms()) << "still measuring";
}

// An ASAP2 variable of user code, and start requests kept per ECU number.
TEST_F(XcpMaster, UserVariablesAndStartRequests)
{
    demo();
    static const char key[] = "ECU.0.Map.Count";
    tASAP2VarMap *m = VK_XCP_A2lVar_Register(key);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(vkXcp_RequestStart(32), 0);
    ASSERT_EQ(start(xcpParameters(true, Slave->Port(), {{key, "M.Counter"}}), 0), 0);
    EXPECT_EQ(ecu().RunState, XCPRS_None) << "a request for ECU 32 is not one for ECU 0";
    ASSERT_EQ(start(xcpParameters(true, Slave->Port(), {{key, "M.Counter"}})), 0);
    ASSERT_TRUE(runUntil([&] { return running(); }));
    ASSERT_TRUE(event10ms());
    EXPECT_EQ(VK_XCP_A2lVar_In(m), quant("XCP.DemoECU.M.Counter"));
    EXPECT_TRUE(vkXcp_StartRequested(32));
}

TEST_F(XcpMaster, GuiSettingsForAnotherNumberOfEcus)
{
    demo();
    const uint8_t settings[] = {1, 0, 0, 0, 2, 1, 'x', 0, 1, 'y', 0};
    ASSERT_EQ(vkXcp_ZidSettings_Put(settings, sizeof settings), 0);
    ASSERT_EQ(start(xcpParameters(true, Slave->Port()), 0), 0);
    EXPECT_EQ(problems(), std::vector<std::string>{"0: XCP: invalid Number of ECU's (expected 1, got 2)"});
    EXPECT_EQ(VK_XCP_AutoStart, 1) << "the AutoRun byte is taken";
    EXPECT_EQ(ecu().DAQParamFName, nullptr);
}

} // namespace
