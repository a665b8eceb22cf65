// Tests of the XCP master against slaves that misbehave (the stand-in slave on 127.0.0.1 with the
// example ECU DemoECU and a fault): answers and data packets that break the standard's rules or
// the ECU's own description are refused with one message naming the ECU, the packet and what was
// expected; an ECU that goes away or falls silent is reported once; programming errors name the
// command and the ECU's error code. Every row ends within seconds and leaves no NaN.
#include "tests/cosim/xcp/VK_XCP_TestUtil.h"

#include "tests/common/XcpDemoEcu_TestUtil.h"
#include "tests/core/store/MdfReader.h"

#include <algorithm>
#include <atomic>
#include <arpa/inet.h>
#include <cmath>
#include <memory>
#include <optional>
#include <ostream>
#include <netinet/in.h>
#include <regex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A row of the tables below prints as its name in gtest's output, not as its raw bytes.
template <class Row>
    requires requires(const Row &r) { std::string(r.Name); }
void PrintTo(const Row &r, std::ostream *os)
{
    *os << r.Name;
}

// The transports an ECU is reached on: TCP, UDP, CAN FD on the tests' wire.
enum tWay { Tcp, Udp, Can };

class XcpHostile : public XcpMasterFixture {
  protected:
    std::unique_ptr<XcpSlave> Slave;
    void TearDown() override
    {
        XcpMasterFixture::TearDown();
        if (Slave) Slave->Stop();
        XCP_CAN_SendFD = XCP_CAN_SendFD_Dummy;
    }
    void demo(const std::function<void(XcpSlaveConfig &)> &change = nullptr)
    {
        XcpSlaveConfig c = DemoEcu::config(true, 0);
        c.RunEvents = false;
        if (change) change(c);
        Slave = std::make_unique<XcpSlave>(c);
        DemoEcu::install(*Slave);
        ASSERT_TRUE(Slave->Start());
        exampleEcuFiles();
    }
    // The example ECU on a way (its events fired by the test unless realEvents) and the keys of
    // the master's parameters that reach it there, with more.
    void demoOn(tWay way, bool realEvents = false)
    {
        demo([&](XcpSlaveConfig &c) {
            c.Tcp = way == Tcp;
            c.RunEvents = realEvents;
            if (way == Can) {
                c.MaxDto = 64;
                c.CanSend = CanWire::reply;
            }
        });
        CanWire::Slave = Slave.get();
        XCP_CAN_SendFD = CanWire::send;
    }
    fs::path paramsOn(tWay way, tKeys keys)
    {
        if (way == Can)
            for (const auto &k : canFD()) keys.push_back(k);
        return xcpParameters(way != Udp, Slave->Port(), keys);
    }
    // The last problem says what (its "%s" the way as the master names it), the n-th of them.
    void lastSays(const std::string &what, tWay way, int port, size_t n)
    {
        const std::string peer = way == Can ? "CAN FD slot 0 channel 0, master 0x7E0, slave 0x7E8" : (way == Tcp ? "TCP" : "UDP") + std::string(" 127.0.0.1:") + std::to_string(port);
        char want[400];
        snprintf(want, sizeof want, what.c_str(), peer.c_str());
        ASSERT_FALSE(problems().empty()) << "no message";
        EXPECT_NE(problems().back().find(want), std::string::npos) << problems().back() << "\n" << want;
        EXPECT_EQ(problems().size(), n) << "the closed connection warned before";
    }
    bool running() { return ecu().SessionStatus == XCPSS_Running; }
    // The example's parameters without their list of optional commands: the ECU is asked only
    // what every XCP slave must answer.
    fs::path withoutOptCmd()
    {
        const fs::path p = xcpParameters(true, Slave->Port());
        std::ifstream in(p);
        std::string out, line;
        bool block = false;
        while (std::getline(in, line)) {
            if (line.rfind("ECU.0.Protocol.OptCmd:", 0) == 0) {
                block = true;
                continue;
            }
            if (block && !line.empty() && line[0] == '\t') continue;
            block = false;
            out += line + "\n";
        }
        std::ofstream(p) << out;
        return p;
    }
    bool matched(const std::string &pattern)
    {
        const std::regex re(pattern);
        for (const std::string &r : problems())
            if (std::regex_search(r, re)) return true;
        return false;
    }
    void noNaN()
    {
        for (const char *q : {"XCP.DemoECU.M.Counter", "XCP.DemoECU.M.Twice", "XCP.DemoECU.M.Echo"})
            EXPECT_FALSE(std::isnan(quant(q))) << q;
    }
};

// A slave whose CONNECT answer breaks the standard: the connect is refused at once, naming the
// ECU and the field, and the start goes on without it.
struct ConnectRow {
    const char *Name;
    std::function<void(XcpSlaveConfig &)> Config;
    XcpSlaveFault Fault;
    const char *Message; // regex
};

class XcpHostileConnect : public XcpHostile, public ::testing::WithParamInterface<ConnectRow> {};

TEST_P(XcpHostileConnect, IsRefusedNamingTheField)
{
    const ConnectRow &r = GetParam();
    demo(r.Config);
    Slave->AddFault(r.Fault);
    const double t0 = SysGetTime();
    ASSERT_EQ(start(xcpParameters(true, Slave->Port())), 0);
    EXPECT_LT(SysGetTime() - t0, 4.0) << "refused at once, not after the connect's time-out of 5 s";
    EXPECT_EQ(ecu().SessionStatus, XCPSS_Aborted);
    ASSERT_EQ(problems().size(), 1u) << problems()[1];
    EXPECT_TRUE(matched(r.Message)) << problems()[0];
    noNaN();
}

const XcpSlaveFault None{XcpFault::BadPid, 0, 0};

INSTANTIATE_TEST_SUITE_P(
    Rows, XcpHostileConnect,
    ::testing::Values(
        ConnectRow{"OneByte", nullptr, {XcpFault::ConnectShort, 0, 1, 0, 1},
                   "XCP ECU #0 \\(DemoECU\\): CONNECT answer refused: bytes 1, at least 8 expected"},
        ConnectRow{"MaxCto0", [](XcpSlaveConfig &c) { c.MaxCto = 0; }, None,
                   "XCP ECU #0 \\(DemoECU\\): CONNECT answer refused: MAX_CTO 0, at least 8 expected"},
        ConnectRow{"MaxDto1", [](XcpSlaveConfig &c) { c.MaxDto = 1; }, None,
                   "XCP ECU #0 \\(DemoECU\\): CONNECT answer refused: MAX_DTO 1, at least 8 expected"}),
    [](const auto &info) { return std::string(info.param.Name); });

// A slave that answers CONNECT, but not with an answer a session can begin on: a frame of length
// 65535, bytes that are no answer, an error answer, the first bytes of a frame longer than what
// comes (a TCP stream's frame that the time-out ends: how many bytes came and what length they
// declared). The connect fails within the session's time-out naming what the ECU answered, not as
// if it had been silent.
struct ConnectAnswerRow {
    const char *Name;
    XcpSlaveFault Fault;
    const char *Answer;
};

class XcpConnectAnswer : public XcpHostile, public ::testing::WithParamInterface<ConnectAnswerRow> {};

TEST_P(XcpConnectAnswer, IsNamed)
{
    const ConnectAnswerRow &r = GetParam();
    demo();
    Slave->AddFault(r.Fault);
    ASSERT_EQ(start(xcpParameters(true, Slave->Port(), {{"ECU.0.ErrorHandling.Timeout", "0.3"}})), 0);
    EXPECT_EQ(ecu().SessionStatus, XCPSS_Aborted);
    EXPECT_TRUE(reported("XCP ECU #0 (DemoECU): Cannot connect to TCP 127.0.0.1:" + std::to_string(Slave->Port()) +
                         ": the ECU answered CONNECT with " + r.Answer))
        << (problems().empty() ? "no message" : problems().back());
    EXPECT_FALSE(reported("(Timeout)"));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, XcpConnectAnswer,
    ::testing::Values(ConnectAnswerRow{"FrameOf65535", {XcpFault::FrameLength, 0, 1000, 0, 65535},
                                       "a frame of length 65535, beyond the longest packet"},
                      ConnectAnswerRow{"NoAnswer", {XcpFault::Garbled, 0xFF, 1000},
                                       "6 bytes that are no answer [12 34 56 78 9a bc]"},
                      ConnectAnswerRow{"CommandUnknown", {XcpFault::Refuse, 0xFF, 1000, 0, 0x20},
                                       "the error 0x20 (unknown or not implemented command)"},
                      ConnectAnswerRow{"FrameLongerThanSent", {XcpFault::FrameLength, 0, 1, 0, 1000},
                                       "8 bytes of a frame of length 1000 whose rest did not come within the time-out"}),
    [](const auto &info) { return std::string(info.param.Name); });

// The CONNECT answer's words are read in the byte order it gives: a Motorola slave's MAX_DTO of
// 256 (bytes 01 00) is 256, not 1, and the session measures.
TEST_F(XcpHostile, AMotorolaSlavesMaxDtoIsReadInItsOwnByteOrder)
{
    demo([](XcpSlaveConfig &c) {
        c.BigEndian = true;
        c.MaxDto = 256;
    });
    ASSERT_EQ(start(xcpParameters(true, Slave->Port())), 0);
    ASSERT_TRUE(runUntil([&] { return running(); })) << ecu().SessionStatus;
    EXPECT_TRUE(problems().empty()) << problems()[0];
    EXPECT_EQ(ecu().Xcp->MaxDTO, 256);
}

// Data packets the session cannot take: the first is warned of naming it and what was expected,
// the fifth ends the measurement with an error naming the header expected; nothing of them
// reaches a quantity.
struct PacketRow {
    const char *Name;
    std::function<void(XcpSlaveConfig &)> Config;
    XcpSlaveFault Fault;
    bool NoOptCmd;       // the parameters without Protocol.OptCmd
    const char *Warning; // regex of the first packet's warning
    const char *Got;     // regex of what the error says the packets fit
};

class XcpHostilePackets : public XcpHostile, public ::testing::WithParamInterface<PacketRow> {};

TEST_P(XcpHostilePackets, AreRefusedAndEndTheMeasurement)
{
    const PacketRow &r = GetParam();
    demo(r.Config);
    ASSERT_EQ(start(r.NoOptCmd ? withoutOptCmd() : xcpParameters(true, Slave->Port())), 0);
    ASSERT_TRUE(runUntil([&] { return running(); })) << ecu().SessionStatus;
    ASSERT_TRUE(problems().empty()) << problems()[0];
    const double counter = quant("XCP.DemoECU.M.Counter");
    Slave->AddFault(r.Fault);
    for (int i = 0; i < 8 && running(); i++) {
        Slave->Trigger(0);
        runUntil([&] { return !running() || ecu().nBadDTO > i; }, 2.0);
    }
    EXPECT_FALSE(running());
    EXPECT_EQ(ecu().SessionStatus, XCPSS_Connected);
    EXPECT_EQ(ecu().nBadDTO, 5);
    EXPECT_EQ(quant("XCP.DemoECU.M.Counter"), counter) << "no refused packet reaches a quantity";
    ASSERT_EQ(problems().size(), 2u);
    EXPECT_TRUE(std::regex_search(problems()[0], std::regex(std::string("^0: XCP ECU #0 \\(DemoECU\\): data packet refused: ") + r.Warning)))
        << problems()[0];
    EXPECT_TRUE(std::regex_search(problems()[1], std::regex(std::string("^0: XCP ECU #0 \\(DemoECU\\): 5 data packets refused .*expected the packet header "
                                                                        "IDENTIFICATION_FIELD_TYPE_ABSOLUTE, time stamp SIZE_DWORD.*, ") +
                                                            r.Got + " -> Data Acquisition aborted!$")))
        << problems()[1];
    EXPECT_EQ(problems()[1].find("GET_DAQ_PROCESSOR_INFO is not in Protocol.OptCmd") != std::string::npos, r.NoOptCmd)
        << "why the ECU's header was not asked";
    noNaN();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, XcpHostilePackets,
    ::testing::Values(
        // the ECU's header differs from the parameters' and the master was not told to ask: its
        // packets carry no time stamp, those the parameters expect one of 4 bytes, and under that
        // header they are shorter than their ODT (a longer header is taken for fill bytes)
        PacketRow{"HeaderNotAsked", [](XcpSlaveConfig &c) { c.TsSize = 0; }, None, true,
                  "8 bytes \\[00 .*\\]: shorter than its ODT: DAQ list 0 ODT 0 holds 7 data bytes, the packet 3",
                  "the packets are shorter than the ODT they name under it and fit IDENTIFICATION_FIELD_TYPE_ABSOLUTE, "
                  "time stamp NO_TIME_STAMP"},
        PacketRow{"BeyondMaxDto", nullptr, {XcpFault::LongDTO, 0, 100, 0, 4000}, false,
                  "4012 bytes \\[00 .*\\]: longer than MAX_DTO 1400", "the packets fit no header of the standard"},
        PacketRow{"Short", nullptr, {XcpFault::ShortDTO, 0, 100, 0, 3}, false,
                  "3 bytes \\[00 .*\\]: ends within its packet header \\(5 bytes and data expected\\)",
                  "the packets fit no header of the standard"},
        PacketRow{"BadPid", nullptr, {XcpFault::BadPid, 0, 100, 0, 0x70}, false,
                  "12 bytes \\[70 .*\\]: its PID 112 names no programmed DAQ list", "the packets fit no header of the standard"},
        PacketRow{"LengthZero", nullptr, {XcpFault::EmptyFrame, 0, 100}, false, "0 bytes \\[\\]: a packet of no bytes",
                  "the packets fit no header of the standard"}),
    [](const auto &info) { return std::string(info.param.Name); });

// An ECU that sends bad traffic beside its DTOs (packets for no list, cut within their header, of
// no bytes, random bytes, answers to no command, packets beyond MAX_DTO, skips of its frame
// counter; over UDP datagrams that end within their frame) and, over UDP, a stranger that sends
// to the master's port, for longer than the 5 s window of the log's warning limit: each kind is
// warned once and then counted (the quantity XCP.DemoECU.PeerFaults), the measurement goes on
// measuring what the ECU measures, and nothing ends it; the test-run end reports the count and
// starts it anew. The log's lines go on through its own path meanwhile, its window polled with
// the simulation's time in every cycle as the program does: there a fourth warning of a class
// within 5 s would be the error "Too many warnings", which no warning of a peer's fault may count
// towards.
class XcpFlood : public XcpHostile, public ::testing::WithParamInterface<bool> {};

TEST_P(XcpFlood, BadTrafficIsCountedAndTheMeasurementGoesOn)
{
    const bool tcp = GetParam();
    demo([&](XcpSlaveConfig &c) {
        c.Tcp = tcp;
        c.RunEvents = true;
    });
    ASSERT_EQ(start(xcpParameters(tcp, Slave->Port())), 0);
    ASSERT_TRUE(runUntil([&] { return running() && quant("XCP.DemoECU.M.Counter") > 0; }));
    ASSERT_TRUE(problems().empty()) << problems()[0];
    int stranger = -1;
    sockaddr_in master{};
    if (!tcp) {
        stranger = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(stranger, 0);
        master.sin_family = AF_INET;
        master.sin_port = htons((uint16_t)Slave->MasterPort());
        master.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_NE(master.sin_port, 0);
    }
    std::optional<LogPassed> passed;
    passed.emplace();
    Slave->AddFault({XcpFault::Garbage, 0, 1 << 30, 0, 7});
    if (!tcp) Slave->AddFault({XcpFault::CutFrame, 0, 1 << 30, 0, 11});
    const double t0 = TimeGlobal, counter0 = quant("XCP.DemoECU.M.Counter");
    const int events0 = Slave->U16(DemoEcu::Counter), dtos0 = Slave->DtosSent(), taken0 = ecu().nGoodDTO;
    double last = counter0;
    // a frame of length 12 with counter 0 and a packet for list 0 ODT 0
    const uint8_t foreign[16] = {12, 0, 0, 0, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    while (TimeGlobal - t0 < 6.0 && running()) {
        cycle();
        LogPoll(TimeGlobal);
        if (stranger >= 0) sendto(stranger, foreign, sizeof foreign, 0, (const sockaddr *)&master, sizeof master);
        usleep(1000);
        const double c = quant("XCP.DemoECU.M.Counter");
        ASSERT_GE(c, last) << "at " << TimeGlobal - t0 << " s";
        ASSERT_EQ(quant("XCP.DemoECU.M.Twice"), 2 * c);
        last = c;
    }
    if (stranger >= 0) close(stranger);
    EXPECT_EQ(passed->errors(), 0) << "no error, none of \"Too many warnings\" among them";
    EXPECT_EQ(passed->warnings(), (int)problems().size()) << "every warning let through as one";
    passed.reset();
    Slave->AddFault({XcpFault::Garbage, 0, 0}); // (a fault of count 0 ends nothing: the counts run on)
    EXPECT_TRUE(running()) << ecu().SessionStatus;
    const int events = Slave->U16(DemoEcu::Counter) - events0, garbage = Slave->GarbageSent();
    EXPECT_GT(events, 500) << "the ECU's 10 ms events over 6 s";
    EXPECT_GE(last - counter0, 0.95 * events) << "the ECU's counters measured";
    EXPECT_GE(ecu().nGoodDTO - taken0, 0.95 * (Slave->DtosSent() - dtos0)) << "the DTOs of both lists taken";
    EXPECT_GT(garbage, 6 * events) << "bad traffic at every DTO";
    EXPECT_GE(quant("XCP.DemoECU.PeerFaults"), garbage * 5 / 7) << "each bad packet counted (counter skips once a poll)";
    std::vector<std::string> seen;
    for (const std::string &p : problems()) {
        EXPECT_EQ(std::count(seen.begin(), seen.end(), p), 0) << "warned once: " << p;
        EXPECT_EQ(p.find("aborted"), std::string::npos) << p;
        seen.push_back(p);
    }
    EXPECT_LE(problems().size(), tcp ? 7u : 8u);
    EXPECT_TRUE(matched("data packet refused: 12 bytes \\[70 .*its PID 112 names no programmed DAQ list")) << problems()[0];
    EXPECT_TRUE(matched("an answer to no command dropped \\(PID 0xFE, 2 bytes\\)"));
    EXPECT_TRUE(matched("Rx CTR mismatch"));
    if (!tcp) {
        EXPECT_TRUE(matched("data packet refused: 1 bytes \\[00\\]: its datagram ends within its frame"));
    }
    VK_XCP_TestRun_End();
    EXPECT_TRUE(said("faults sent by peers were counted")) << "the report at the test-run end";
    EXPECT_EQ(quant("XCP.DemoECU.PeerFaults"), 0) << "reported and counted anew";
    noNaN();
}

INSTANTIATE_TEST_SUITE_P(TcpAndUdp, XcpFlood, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "Tcp" : "Udp"; });

// Junk from the ECU's own address and port at 2,000 datagrams a second: datagrams of 3 bytes and
// frames whose length field runs past their datagram. The master reads every datagram waiting in
// a cycle and refuses the junk alone (counted as the ECU's faults, warned once): every sample the
// ECU sent is stored, the counter one more in each record of the measurement file. With the
// cycles held for half a second (nothing read) the socket's buffer overflows: the datagrams the
// system dropped are reported with their count at the test-run end, and they are what is missing.
struct JunkRow {
    const char *Name;
    double Held; // [s] of the cycles held, 1 s into the flood
};

class XcpJunk : public XcpHostile, public ::testing::WithParamInterface<JunkRow> {
  protected:
    // The counters stored in the measurement file's group of the 10 ms list.
    std::vector<int> storedCounters()
    {
        const mdfread::File f = mdfread::Read((Dir / "DemoECU_001.mf4").string());
        EXPECT_TRUE(f.Problems.empty()) << f.Problems.front();
        return ::storedCounters(f);
    }
};

TEST_P(XcpJunk, TheEcusSamplesAreAllStoredAndWhatTheSystemDroppedIsTold)
{
    const JunkRow &r = GetParam();
    demo([](XcpSlaveConfig &c) {
        c.Tcp = false;
        c.RunEvents = true;
    });
    const int port = Slave->Port();
    ASSERT_EQ(start(xcpParameters(false, port, {{"ECU.0.SaveMode", "plain"}, {"ECU.0.SaveFile", (Dir / "%e_%s").string()}})), 0);
    ASSERT_TRUE(runUntil([&] { return running() && quant("XCP.DemoECU.M.Counter") > 0; }));
    ASSERT_TRUE(problems().empty()) << problems()[0];
    std::atomic<bool> quit{false};
    std::atomic<int> junk{0};
    std::thread flood([&] {
        const uint8_t three[3] = {1, 2, 3};
        // a frame of 200 bytes (counter 0xFFFF, which skips none) of which its datagram holds 10
        const uint8_t cut[14] = {200, 0, 0xFF, 0xFF, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        // paced by the clock: a wake-up that a loaded machine made late sends what fell due
        // meanwhile (a few pairs at a time), so that the rate holds however long a sleep takes
        const double f0 = SysGetTime();
        while (!quit) {
            const int due = (int)((SysGetTime() - f0) * 2000);
            for (int n = 0; n < 20 && junk < due; n++) {
                Slave->SendRaw(three, sizeof three);
                Slave->SendRaw(cut, sizeof cut);
                junk += 2;
            }
            usleep(1000);
        }
    });
    const double t0 = SysGetTime();
    while (SysGetTime() - t0 < 3.0) {
        const double t = SysGetTime() - t0;
        if (t < 1.0 || t > 1.0 + r.Held) cycle();
        usleep(1000);
    }
    quit = true;
    flood.join();
    runUntil([] { return false; }, 0.1); // what is on its way
    EXPECT_TRUE(running()) << ecu().SessionStatus;
    EXPECT_GT(junk.load(), 4000) << "about 2,000 a second";
    EXPECT_GE(quant("XCP.DemoECU.PeerFaults"), 0.98 * junk.load() - (r.Held > 0 ? 2000 : 0)) << "each one counted";
    const uint32_t dropped = XCP_TPL_Dropped(ecu().Xcp);
    VK_XCP_TestRun_End();
    VK_XCP_End();
    const std::vector<int> stored = storedCounters();
    ASSERT_GT(stored.size(), 250u) << "3 s of the 10 ms event";
    int missing = 0;
    for (size_t k = 1; k < stored.size(); k++) {
        ASSERT_GT(stored[k], stored[k - 1]) << k;
        missing += stored[k] - stored[k - 1] - 1;
    }
    // the junk warned once, its frames' counters skipped (they come between the ECU's) once too
    std::vector<std::string> p;
    for (const std::string &x : problems())
        if (x.find("Rx CTR mismatch") == std::string::npos) p.push_back(x);
    EXPECT_LE(problems().size() - p.size(), 1u);
    ASSERT_FALSE(p.empty());
    EXPECT_TRUE(std::regex_search(p[0], std::regex("^0: XCP ECU #0 \\(DemoECU\\): data packet refused: (0|10) bytes .*: its "
                                                   "datagram ends within its frame")))
        << p[0];
    const std::string told = "XCP ECU #0 (DemoECU): " + std::to_string(dropped) +
                             " datagrams dropped by the system, the receive buffer of the socket full (UDP 127.0.0.1:" +
                             std::to_string(port) + "): packets of the ECU may be missing";
    if (r.Held == 0) {
        EXPECT_EQ(missing, 0) << "every counter one more than the one before";
        EXPECT_EQ(dropped, 0u);
        EXPECT_EQ(p.size(), 1u) << p.back();
    } else {
        EXPECT_GT(missing, 0) << "the socket's buffer overflowed";
        EXPECT_GE((int)dropped, missing) << "the DTOs missing among the datagrams dropped";
        ASSERT_EQ(p.size(), 2u);
        EXPECT_EQ(p[1], "0: " + told);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, XcpJunk, ::testing::Values(JunkRow{"Flood", 0}, JunkRow{"FloodWithTheCyclesHeld", 0.5}),
                         [](const auto &info) { return std::string(info.param.Name); });

// The ECU closes its connection while measuring (it has a STIM list): one warning at once naming
// the ECU and where it was, the session ends, no error stops the run.
TEST_F(XcpHostile, AClosedConnectionIsReportedAtOnce)
{
    demo();
    ASSERT_EQ(start(xcpParameters(true, Slave->Port())), 0);
    ASSERT_TRUE(runUntil([&] { return running(); }));
    const int port = Slave->Port();
    Slave->Stop();
    const double t0 = SysGetTime();
    ASSERT_TRUE(runUntil([&] { return ecu().SessionStatus == XCPSS_Disconnected; }, 2.0)) << ecu().SessionStatus;
    EXPECT_LT(SysGetTime() - t0, 0.5) << "not after the DTO time-out of 1 s";
    for (int i = 0; i < 100; i++) cycle(); // the STIM list's sends, had the session gone on
    EXPECT_EQ(problems(), std::vector<std::string>{"0: XCP ECU #0 (DemoECU): the ECU closed the connection (TCP 127.0.0.1:" +
                                                   std::to_string(port) + ") -> Data Acquisition aborted!"});
    VK_XCP_TestRun_End();
    EXPECT_EQ(problems().size(), 1u);
    noNaN();
}

// An ECU that falls silent: the time-out of its events (3 cycles, at least 1 s), or where the ECU
// and the parameters give no cycle the session's ErrorHandling.Timeout (here 1.5 s); a cycle of the
// parameters stands against the ECU's answer of 0. Reported once, naming the ECU and how long.
struct SilentRow {
    const char *Name;
    int SlaveCycle;       // what the ECU answers for its 10 ms event
    const char *Events;   // the parameters' event rows
    double Timeout;       // expected [s]
};

class XcpSilent : public XcpHostile, public ::testing::WithParamInterface<SilentRow> {};

TEST_P(XcpSilent, IsReportedOnceAfterItsTimeOut)
{
    const SilentRow &r = GetParam();
    demo([&](XcpSlaveConfig &c) { c.Events[0].Cycle = r.SlaveCycle; });
    std::string p = xcpParameters(true, Slave->Port(), {{"ECU.0.ErrorHandling.Timeout", "1.5"}}).string();
    {
        std::ifstream in(p);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        const size_t at = text.find("ECU.0.DAQ.Events:");
        ASSERT_NE(at, std::string::npos);
        text = text.substr(0, at) + "ECU.0.DAQ.Events:\n" + r.Events;
        std::ofstream(p) << text;
    }
    ASSERT_EQ(start(p), 0);
    ASSERT_TRUE(runUntil([&] { return running(); }));
    EXPECT_DOUBLE_EQ(ecu().DTOTimeout, r.Timeout);
    const double t0 = SysGetTime();
    ASSERT_TRUE(runUntil([&] { return ecu().SessionStatus == XCPSS_Connected; }, r.Timeout + 2.0));
    EXPECT_GE(SysGetTime() - t0, r.Timeout - 0.1);
    for (int i = 0; i < 50; i++) cycle();
    ASSERT_EQ(problems().size(), 1u) << "once";
    char want[160];
    snprintf(want, sizeof want, "sent no data for %.1f\\d s, time-out %.2f s\\)$", r.Timeout, r.Timeout);
    EXPECT_TRUE(std::regex_search(problems()[0], std::regex("^0: XCP: DTO Timeout -> Data Acquisition aborted! \\(ECU #0 \\(DemoECU\\) " +
                                                            std::string(want))))
        << problems()[0];
}

INSTANTIATE_TEST_SUITE_P(
    Rows, XcpSilent,
    ::testing::Values(SilentRow{"EcuCycle", 10, "\t10ms 0 DAQ_STIM 255 0 6 0\n\t100ms 1 DAQ 255 0 6 1\n", 1.0},
                      SilentRow{"NoCycleAnywhere", 0, "\t10ms 0 DAQ_STIM 255 0 6 0\n\t100ms 1 DAQ 255 0 6 1\n", 1.5},
                      SilentRow{"ParametersCycleStands", 0, "\t10ms 0 DAQ_STIM 255 10 6 0\n\t100ms 1 DAQ 255 100 6 1\n", 1.0}),
    [](const auto &info) { return std::string(info.param.Name); });

// An ECU lost while the test-run start programs its lists: over UDP its answers stop, over TCP it
// closes the connection. The start fails the measurement with an error naming the ECU, the
// command left unanswered and the transport, as a refused programming does (the error ends the
// run), and holds no start phase for it.
class XcpLostWhileProgramming : public XcpHostile, public ::testing::WithParamInterface<bool> {};

TEST_P(XcpLostWhileProgramming, NamesTheUnansweredCommand)
{
    const bool tcp = GetParam();
    demo([&](XcpSlaveConfig &c) { c.Tcp = tcp; });
    Slave->AddFault({XcpFault::NoAnswer, 0xE1, 1000}); // WRITE_DAQ
    std::thread pull;
    if (tcp) // the ECU goes at its first WRITE_DAQ, before that command's time-out of 1 s
        pull = std::thread([&] {
            for (int i = 0; i < 5000 && Slave->Count(0xE1) == 0; i++) usleep(1000);
            Slave->Stop();
        });
    const int port = Slave->Port();
    ASSERT_EQ(start(xcpParameters(tcp, port, {{"ECU.0.Protocol.Timings", tcp ? "1000 1000 1000 1000 1000 1000 1000" : "30 30 30 30 30 30 30"}})),
              0);
    if (pull.joinable()) pull.join();
    EXPECT_FALSE(running());
    const std::string peer = std::string(tcp ? "TCP" : "UDP") + " 127.0.0.1:" + std::to_string(port);
    const std::string want = tcp ? "no answer to WRITE_DAQ: the ECU closed the connection (" + peer + ")"
                                 : "no answer to WRITE_DAQ within its time-out of 0.030 s (" + peer + ")";
    EXPECT_TRUE(reported("XCP: ECU #0 (DemoECU) - Programming DAQ Lists failed\n\t(" + want + ")"))
        << (problems().empty() ? "no message" : problems().back());
    EXPECT_EQ(problems().size(), tcp ? 2u : 1u) << "over TCP the closed connection warned before";
    EXPECT_EQ(ecu().SessionStatus, XCPSS_Aborted);
    EXPECT_EQ(ecu().RunState, XCPRS_None) << "no start phase held for a measurement that cannot come";
}

INSTANTIATE_TEST_SUITE_P(TcpAndUdp, XcpLostWhileProgramming, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "Tcp" : "Udp"; });

// An ECU lost as the cycles start its measurement (its START_STOP_SYNCH, or the DAQ clock before
// it): over TCP it closes the connection, over UDP and CAN it answers no more; one that answers
// the start busy; and one that takes every SYNCH of the master's repeats but never the start.
// The simulation's start phase, held until the ECU measures, ends with one error naming the ECU,
// the command and the transport (over TCP after the warning of the closed connection): once
// the commands' time-outs tell, and at the latest after the ECU's time-out
// (ErrorHandling.Timeout), not after the core's own limit.
struct StartRow {
    const char *Name;
    tWay Way;
    std::vector<XcpSlaveFault> Faults; // Closes: the slave goes at the first command they leave unanswered
    const char *Why;                   // what the error says, behind "(": %s the transport
    bool AfterTimeout;                 // the ECU's time-out ends the start phase
    bool Closes = false;
};

class XcpLostAtTheStart : public XcpHostile, public ::testing::WithParamInterface<StartRow> {};

TEST_P(XcpLostAtTheStart, EndsTheStartPhaseNamingTheCommand)
{
    const StartRow &r = GetParam();
    demoOn(r.Way);
    for (const XcpSlaveFault &f : r.Faults) Slave->AddFault(f);
    const double timeout = 1.5;
    const int port = Slave->Port();
    ASSERT_EQ(start(paramsOn(r.Way, {{"ECU.0.ErrorHandling.Timeout", "1.5"},
                                     {"ECU.0.ErrorHandling.Repeat2xMax", r.AfterTimeout ? "100000" : "2"},
                                     {"ECU.0.Protocol.Timings", "50 50 50 50 50 50 50"}})),
              0);
    ASSERT_EQ(ecu().SessionStatus, XCPSS_Clock) << "programmed, the start of the measurement asked for";
    ASSERT_TRUE(problems().empty()) << problems()[0];
    const double t0 = SysGetTime();
    int calc = 1, cycles = 0;
    for (; calc > 0 && SysGetTime() - t0 < 10.0; cycles++) {
        if (r.Closes && Slave->Count(r.Faults[0].Cmd) > 0) Slave->Stop(); // the ECU goes at the command
        calc = cycle();
        usleep(1000);
    }
    const double took = SysGetTime() - t0;
    EXPECT_EQ(calc, -1) << "the start phase ends with the error";
    EXPECT_LT(took, timeout + 0.5) << "within the ECU's time-out";
    if (r.AfterTimeout) {
        EXPECT_GT(took, timeout - 0.1);
    } else {
        EXPECT_LT(took, timeout / 2) << "as the commands' time-outs tell";
    }
    EXPECT_GT(cycles, 2) << "after the cycles sent the command";
    EXPECT_EQ(ecu().RunState, XCPRS_None);
    lastSays(std::string("XCP: ECU #0 (DemoECU) - Starting DAQ failed\n\t(") + r.Why + ")", r.Way, port, r.Closes ? 2 : 1);
    for (int i = 0; i < 100; i++) ASSERT_EQ(cycle(), 0) << "once";
    EXPECT_LE(ecu().SessionStatus, XCPSS_Disconnected);
}

const XcpSlaveFault SilentAtTheStart{XcpFault::NoAnswer, 0xDD, 1000};

INSTANTIATE_TEST_SUITE_P(
    Rows, XcpLostAtTheStart,
    ::testing::Values(
        StartRow{"TcpClosed", Tcp, {SilentAtTheStart}, "no answer to START_STOP_SYNCH: the ECU closed the connection (%s)",
                 false, true},
        StartRow{"UdpSilent", Udp, {SilentAtTheStart}, "no answer to START_STOP_SYNCH within its time-out of 0.050 s (%s)",
                 false},
        StartRow{"CanSilent", Can, {SilentAtTheStart}, "no answer to START_STOP_SYNCH within its time-out of 0.050 s (%s)",
                 false},
        StartRow{"UdpSilentAtTheClock", Udp, {{XcpFault::NoAnswer, 0xDC, 1000}},
                 "no answer to GET_DAQ_CLOCK within its time-out of 0.050 s (%s)", false},
        StartRow{"TcpBusy", Tcp, {{XcpFault::Busy, 0xDD, 1000}},
                 "Recv from ECU: START_STOP_SYNCH, error 0x10: command not executed (%s)", false},
        StartRow{"UdpSynchedForEver", Udp, {SilentAtTheStart, {XcpFault::SynchAnswer, 0xFC, 1}},
                 "no answer to START_STOP_SYNCH within its time-out of 0.050 s (%s)", true}),
    [](const auto &info) { return std::string(info.param.Name); });

// A slave killed just before the test-run end stops its measurement, or one that takes the stop
// and goes (over TCP its connection closed): the stop left unanswered is warned naming the ECU,
// the command and the transport (after the closed connection's warning), within the ECU's
// time-out, and the end goes on.
struct StopLostRow {
    const char *Name;
    tWay Way;
    bool AtTheStop; // the slave goes when the stop came (else before it)
    const char *Why; // %s the transport
};

class XcpLostAtTheStop : public XcpHostile, public ::testing::WithParamInterface<StopLostRow> {};

TEST_P(XcpLostAtTheStop, TheUnansweredStopIsNamed)
{
    const StopLostRow &r = GetParam();
    demoOn(r.Way, true);
    const int port = Slave->Port();
    ASSERT_EQ(start(paramsOn(r.Way, {{"ECU.0.ErrorHandling.Timeout", "1.5"}, {"ECU.0.Protocol.Timings", "50 50 50 50 50 50 50"}})),
              0);
    ASSERT_TRUE(runUntil([&] { return running() && quant("XCP.DemoECU.M.Counter") > 0; }));
    ASSERT_TRUE(problems().empty()) << problems()[0];
    std::thread pull;
    if (r.AtTheStop) {
        Slave->AddFault({XcpFault::NoAnswer, 0xDD, 1000});
        pull = std::thread([&] {
            for (int i = 0; i < 5000 && Slave->Count(0xDD) < 2; i++) usleep(1000);
            Slave->Stop();
        });
    } else {
        Slave->Stop();
    }
    const double t0 = SysGetTime();
    VK_XCP_TestRun_End();
    const double took = SysGetTime() - t0;
    if (pull.joinable()) pull.join();
    EXPECT_LT(took, 1.5 + 0.5) << "within the ECU's time-out";
    EXPECT_EQ(ecu().SessionStatus, XCPSS_Disconnected);
    lastSays(std::string("XCP: ECU #0 (DemoECU) - Stopping DAQ failed (") + r.Why + ")", r.Way, port, r.Way == Tcp ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, XcpLostAtTheStop,
    ::testing::Values(
        StopLostRow{"UdpKilled", Udp, false, "no answer to START_STOP_SYNCH within its time-out of 0.050 s (%s)"},
        StopLostRow{"CanKilled", Can, false, "no answer to START_STOP_SYNCH within its time-out of 0.050 s (%s)"},
        StopLostRow{"TcpGoneAtTheStop", Tcp, true, "no answer to START_STOP_SYNCH: the ECU closed the connection (%s)"}),
    [](const auto &info) { return std::string(info.param.Name); });

// An ECU that answers the test-run end's stop with an error, or with a stray error answer (bad
// traffic) before its own: the stop fails at once with a warning naming the command and the
// ECU's code, not after the stop's time-out as if the ECU had been silent; the measurement ends
// and the ECU is disconnected. The own answer behind a stray error is one to no command.
struct StopRow {
    const char *Name;
    XcpFault Kind;
    int Code;
    const char *Then; // the warning that follows ("": none)
};

class XcpStopRefused : public XcpHostile, public ::testing::WithParamInterface<StopRow> {};

TEST_P(XcpStopRefused, IsToldAtOnceWithTheCode)
{
    const StopRow &r = GetParam();
    demo([&](XcpSlaveConfig &c) { c.RunEvents = true; });
    ASSERT_EQ(start(xcpParameters(true, Slave->Port())), 0);
    ASSERT_TRUE(runUntil([&] { return running() && quant("XCP.DemoECU.M.Counter") > 0; }));
    Slave->AddFault({r.Kind, 0xDD, 1, 0, r.Code}); // the next START_STOP_SYNCH: the stop
    VK_XCP_TestRun_End();
    char text[32], code[8];
    snprintf(code, sizeof code, "%02X", r.Code);
    const std::string want = "XCP: ECU #0 (DemoECU) - Stopping DAQ failed (Recv from ECU: START_STOP_SYNCH, error 0x" +
                             std::string(code) + ": " + VK_XCP_ErrCode2Str(r.Code, text, sizeof text) + ")";
    ASSERT_FALSE(problems().empty());
    EXPECT_NE(problems()[0].find(want), std::string::npos) << problems()[0];
    if (r.Then[0] != '\0') {
        ASSERT_EQ(problems().size(), 2u);
        EXPECT_NE(problems()[1].find(r.Then), std::string::npos) << problems()[1];
    } else {
        EXPECT_EQ(problems().size(), 1u) << problems().back();
    }
    EXPECT_EQ(ecu().SessionStatus, XCPSS_Disconnected);
    EXPECT_EQ(Slave->Count(0xDD), 2) << "the start and the stop, not repeated";
    for (int i = 0; i < 2000 && Slave->Connected(); i++) usleep(1000); // the slave's thread takes it
    EXPECT_FALSE(Slave->Connected()) << "the disconnect follows";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, XcpStopRefused,
    ::testing::Values(StopRow{"Unknown", XcpFault::Refuse, 0x20, ""},
                      StopRow{"OutOfRange", XcpFault::Refuse, 0x22, ""},
                      StopRow{"StrayErrorFirst", XcpFault::StrayError, 0x20,
                              "XCP ECU #0 (DemoECU): an answer to no command dropped (PID 0xFF, 1 bytes)"}),
    [](const auto &info) { return std::string(info.param.Name); });

// An ECU that answers later than the command's time-out of 200 ms (its answers 300 ms late, those
// behind them after them, as a link that holds the packets): the late answer comes after the
// SYNCH that followed the time-out and before the SYNCH's own. It is dropped and counted (warned
// once), never taken for the answer of the command after it: taken for the SYNCH's, the SYNCH's
// ERR_CMD_SYNCH then met the command repeated after it and was read as its error ("error 0x00:
// command processor synchronization"). One late answer leaves the start measuring and the stop
// stopping; an ECU that answers every command late fails the stop as one that does not answer.
struct LateRow {
    const char *Name;
    int Cmd, Count;   // the commands answered late (0: any), how many
    bool AtTheStop;   // late from the stop on (else from the start on)
    const char *Late; // the late answer warned of
    const char *Stop; // the stop's warning ("": none)
};

class XcpLateAnswer : public XcpHostile, public ::testing::WithParamInterface<LateRow> {};

TEST_P(XcpLateAnswer, IsDroppedAndNoOtherCommandsAnswer)
{
    const LateRow &r = GetParam();
    demo([&](XcpSlaveConfig &c) { c.RunEvents = true; });
    const int port = Slave->Port();
    const XcpSlaveFault late{XcpFault::Late, r.Cmd, r.Count, 0, 300};
    if (!r.AtTheStop) Slave->AddFault(late);
    ASSERT_EQ(start(xcpParameters(true, port, {{"ECU.0.Protocol.Timings", "200 200 200 200 200 50 200"}})), 0);
    ASSERT_TRUE(runUntil([&] { return running() && quant("XCP.DemoECU.M.Counter") > 0; })) << ecu().SessionStatus;
    if (r.AtTheStop) Slave->AddFault(late);
    VK_XCP_TestRun_End();
    EXPECT_EQ(ecu().SessionStatus, XCPSS_Disconnected);
    std::vector<std::string> want = {std::string("XCP ECU #0 (DemoECU): a late answer to ") + r.Late + " dropped ("};
    if (r.Stop[0] != '\0') {
        char stop[300];
        snprintf(stop, sizeof stop, r.Stop, port);
        want.push_back(std::string("XCP: ECU #0 (DemoECU) - Stopping DAQ failed (") + stop + ")");
    }
    const std::vector<std::string> got = problems();
    ASSERT_EQ(got.size(), want.size()) << (got.empty() ? "none" : got.back());
    for (size_t i = 0; i < want.size(); i++) EXPECT_NE(got[i].find(want[i]), std::string::npos) << got[i];
    noNaN();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, XcpLateAnswer,
    ::testing::Values(LateRow{"ClockAtTheStart", 0xDC, 1, false, "GET_DAQ_CLOCK", ""},
                      LateRow{"TheStop", 0xDD, 1, true, "START_STOP_SYNCH", ""},
                      LateRow{"EveryAnswerFromTheStopOn", 0, 1000, true, "SYNCH",
                              "no answer to START_STOP_SYNCH within its time-out of 0.200 s (TCP 127.0.0.1:%d)"}),
    [](const auto &info) { return std::string(info.param.Name); });

// What an ECU sends once the test-run end disconnected it (here the answer to its DISCONNECT
// that a stray error answer left over) belongs to no session: after the end's report it is
// neither warned (again) nor counted.
TEST_F(XcpHostile, WhatADisconnectedEcuSendsIsDropped)
{
    demo([&](XcpSlaveConfig &c) { c.RunEvents = true; });
    ASSERT_EQ(start(xcpParameters(true, Slave->Port())), 0);
    ASSERT_TRUE(runUntil([&] { return running() && quant("XCP.DemoECU.M.Counter") > 0; }));
    Slave->AddFault({XcpFault::StrayError, 0xFE, 1, 0, 0x22});
    VK_XCP_TestRun_End();
    EXPECT_EQ(ecu().SessionStatus, XCPSS_Disconnected);
    for (int i = 0; i < 2000 && Slave->Connected(); i++) usleep(1000); // the slave's thread takes it
    ASSERT_FALSE(Slave->Connected());
    // the slave answered before it reads as disconnected: the cycles take what came
    EXPECT_FALSE(runUntil([&] { return !problems().empty() || quant("XCP.DemoECU.PeerFaults") > 0; }, 0.3))
        << problems().back();
}

// An error answer while the lists are programmed names the command and the ECU's code.
struct PgmRow {
    const char *Name;
    int Cmd, Code;
    const char *Message;
};

class XcpPgmError : public XcpHostile, public ::testing::WithParamInterface<PgmRow> {};

TEST_P(XcpPgmError, NamesTheCommandAndTheCode)
{
    const PgmRow &r = GetParam();
    demo();
    Slave->AddFault({XcpFault::Refuse, r.Cmd, 1000, 0, r.Code});
    ASSERT_EQ(start(xcpParameters(true, Slave->Port())), 0);
    EXPECT_FALSE(running());
    EXPECT_TRUE(reported(std::string("XCP: ECU #0 (DemoECU) - Programming DAQ Lists failed\n\t(Recv from ECU: ") + r.Message))
        << (problems().empty() ? "" : problems()[0]);
    EXPECT_FALSE(reported("Cannot allocate ODT Entry memory"));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, XcpPgmError,
    ::testing::Values(PgmRow{"WriteDaqOutOfRange", 0xE1, 0x22, "WRITE_DAQ, error 0x22: parameter(s) out of range)"},
                      PgmRow{"SetModeBusy", 0xE0, 0x29, "SET_DAQ_LIST_MODE, error 0x29: "}),
    [](const auto &info) { return std::string(info.param.Name); });

} // namespace
