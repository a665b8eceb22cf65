// The rest bus at its edges, on the CAN layer's loopback driver: 64-bit CRCs, counters and raw
// values whole into and out of frames (against a CRC-64 computed here, bit by bit); the
// schedule of a PDU on the cycle counter when the cycles' wall-clock stamps come late and catch
// up; remote frames not decoded; a frame too short for its signals warned once and counted;
// the one-word interface entry resolved when the interfaces are read after the rest bus, or
// refused naming its key; a CAN FD frame on an interface opened as classic CAN warned once.
#include "core/cycle/TCPU.h"
#include "core/rt/SysTime.h"

#include "tests/cosim/rbs/RBSCycle_TestUtil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

class RBSEdges : public RBSCycle {};

// CRC-64/XZ (ECMA-182 polynomial, reflected, register and result inverted), bit by bit: the
// CRC of end-to-end profile 7 over the bytes it covers.
uint64_t crc64xz(const unsigned char *d, size_t n)
{
    uint64_t r = ~uint64_t(0);
    for (size_t i = 0; i < n; ++i) {
        r ^= d[i];
        for (int b = 0; b < 8; ++b) r = (r & 1) ? (r >> 1) ^ 0xC96C5795D7870F42ull : r >> 1;
    }
    return ~r;
}

uint64_t le64(const unsigned char *p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

void put64(unsigned char *p, uint64_t v)
{
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

TEST(RBSCRC64, TheTestsCRCGivesTheCheckValue)
{
    EXPECT_EQ(crc64xz(reinterpret_cast<const unsigned char *>("123456789"), 9), 0x995DC9BBDF1939FAull);
}

// Profile 7 on a CAN FD frame of 24 bytes: the 64-bit CRC in bytes 0-7 over bytes 8-23, the
// 32-bit counter in bytes 8-11, a 32-bit and a 64-bit raw value behind it.
const char *const P7Bus = R"(PDUMode = 0
TxFrame.0 = P7 0x130 0 24 1 0 Eng
TxFrame.0.TxMode = Cyclic 1000
TxFrame.0.Signals:
	Crc 64 0 LSB "" UINT64 IDENTICAL
	Cnt 32 64 LSB "" UINT32 IDENTICAL
	Data 32 96 LSB "" UINT32 IDENTICAL
	Big 64 128 LSB "" UINT64 IDENTICAL
RxFrame.0 = In7 0x131 0 24 1 0 Brk
RxFrame.0.Signals:
	Crc 64 0 LSB "" UINT64 IDENTICAL
	Cnt 32 64 LSB "" UINT32 IDENTICAL
	Data 32 96 LSB "" UINT32 IDENTICAL
	Neg 64 128 LSB "" INT64 IDENTICAL
)";

TEST_F(RBSEdges, SixtyFourBitCRCsCountersAndValuesKeepEveryBitAtTheirEnds)
{
    uint64_t big = 0, gotU = 0;
    uint32_t data = 0xDEADBEEFu;
    int64_t neg = 0;
    ASSERT_NE(DDefULLong(nullptr, "Q.Big", "", &big, DDictPlace_None), nullptr);
    ASSERT_NE(DDefULong(nullptr, "Q.Data", "", &data, DDictPlace_None), nullptr);
    ASSERT_NE(DDefLLong(nullptr, "Q.Neg", "", &neg, DDictPlace_None), nullptr);
    ASSERT_NE(DDefULLong(nullptr, "Q.RxData", "", &gotU, DDictPlace_None), nullptr);
    start(P7Bus,
          "RBS.0.TxMap:\n\tP7.Crc E2E_P7 CRC 0\n\tP7.Cnt E2E_P7 Counter\n\tP7.Data Q.Data\n\tP7.Big Q.Big\n"
          "RBS.0.RxMap:\n\tIn7.Crc E2E_P7 CRC 0\n\tIn7.Neg Q.Neg\n\tIn7.Data Q.RxData\n",
          "CANFD");
    ASSERT_TRUE(Reports.empty()) << Reports.front();
    tRBS *r = RBS_GetHandle(0);
    tRBS_SigMap *cnt = nullptr;
    for (int i = 0; i < r->nTxMaps; ++i)
        if (r->TxMaps[i]->Kind == RBS_MapE2E_P7 && r->TxMaps[i]->u.E2E.Role == RBS_P4Counter) cnt = r->TxMaps[i];
    ASSERT_NE(cnt, nullptr);

    // Sent: the raw values at their ends, the counter stepped over its 32-bit end.
    const uint64_t bigs[] = {~uint64_t(0), 0x8000000000000001ull, 0x3f588a3edce25e27ull, 1};
    for (uint64_t b : bigs) {
        big = b;
        cycle();
        if (Cycle == 1) cnt->Counter = static_cast<int>(0xFFFFFFFDu); // the next ones: ...FE, ...FF, 0
    }
    cycle();
    const std::vector<tSeen> p7 = withId(SeenB, 0x130);
    ASSERT_EQ(p7.size(), 4u) << "one frame in each cycle, the last seen in the next";
    const uint32_t counters[] = {0, 0xFFFFFFFEu, 0xFFFFFFFFu, 0};
    int lowBitsSet = 0;
    for (size_t k = 0; k < p7.size(); ++k) {
        const unsigned char *d = p7[k].Msg.Data;
        ASSERT_EQ(CAN_DLC2Len(p7[k].Msg.DLC), 24u);
        EXPECT_EQ(le64(d + 16), bigs[k]) << "frame " << k;
        EXPECT_EQ(d[12] | d[13] << 8 | d[14] << 16 | static_cast<uint32_t>(d[15]) << 24, 0xDEADBEEFu);
        EXPECT_EQ(d[8] | d[9] << 8 | d[10] << 16 | static_cast<uint32_t>(d[11]) << 24, counters[k]) << "frame " << k;
        const uint64_t crc = crc64xz(d + 8, 16);
        EXPECT_EQ(le64(d), crc) << std::hex << "frame " << k << ": the CRC computed apart " << crc;
        lowBitsSet += (crc & 0x7FF) != 0;
    }
    EXPECT_GT(lowBitsSet, 0) << "the low 11 bits that a double loses were tested";

    // Received: a right CRC passes whatever its low bits, one wrong in its lowest bit fails;
    // a 64-bit signed value and an unsigned one reach their quantities whole.
    tRBS_Sig *crc = frameSignal(r, "In7", "Crc");
    ASSERT_NE(crc, nullptr);
    const struct {
        int64_t neg;
        uint32_t data;
        uint64_t flip; // XORed into the CRC sent
        bool valid;
    } rx[] = {{INT64_MIN + 1, 0xFFFFFFFFu, 0, true}, {-1, 0x80000001u, 0, true},
              {INT64_MAX, 7, 0, true}, {5, 9, 1, false}};
    for (const auto &c : rx) {
        unsigned char d[24] = {};
        put64(d + 16, static_cast<uint64_t>(c.neg));
        for (int i = 0; i < 4; ++i) d[12 + i] = static_cast<unsigned char>(c.data >> (8 * i));
        put64(d, crc64xz(d + 8, 16) ^ c.flip);
        const int64_t before = neg;
        deliver(0x131, std::vector<unsigned char>(d, d + 24), false, true);
        cycle();
        EXPECT_EQ(crc->State, c.valid ? r->SigState[RBS_SigValid] : r->SigState[RBS_SigInvalid]) << c.neg;
        if (c.valid) {
            EXPECT_EQ(neg, c.neg);
            EXPECT_EQ(gotU, c.data);
        } else {
            EXPECT_EQ(neg, before) << "a wrong CRC leaves the quantity";
        }
    }
}

// PDU mode: the frame Engine every 10 cycles, its PDU P1 with a cycle time of 10 ms too.
const char *const ScheduledBus = R"(PDUMode = 1
TxFrame.0 = Engine 0x123 0 8 0 0 Eng
TxFrame.0.TxMode = Cyclic 10000
TxFrame.0.PDUs:
	P1 0 LSB
PDU.P1 = 8
PDU.P1.TxMode = Cyclic 10000
PDU.P1.Signals:
	N 16 0 LSB "" UINT16 IDENTICAL
)";

// In real time the cycles' wall-clock stamps come late and catch up on a loaded machine: cycle
// 10 starts 4 ms late, cycle 20 on time. The frame and its PDU are due by the cycle counter in
// cycles 0, 10, 20, ...: each goes out in each of them, with the cycle it was mapped in.
TEST_F(RBSEdges, APDUIsSentInEveryDueCycleWhenTheWallClockOfACycleCameLate)
{
    start(ScheduledBus, "RBS.0.TxMap.Eng:\n\tP1.N Car.v\n", "CAN", true);
    ASSERT_TRUE(Reports.empty()) << Reports.front();
    tTCPU_Section first{};
    tTCPU_Section *savedSection = SimCore.TCPUSection[0];
    const int savedRT = VK_RT_active;
    VK_RT_active = 1;
    SimCore.TCPUSection[0] = &first;
    for (int k = 0; k < 42; ++k) {
        first.ts = 1000.0 + 0.001 * k + (k >= 10 && k < 14 ? 0.004 - 0.001 * (k - 10) : 0.0);
        CarV = k;
        cycle();
    }
    VK_RT_active = savedRT;
    SimCore.TCPUSection[0] = savedSection;
    const std::vector<tSeen> eng = withId(SeenB, 0x123);
    ASSERT_EQ(eng.size(), 5u) << "cycles 0, 10, 20, 30, 40";
    for (size_t k = 0; k < eng.size(); ++k) EXPECT_EQ(eng[k].Msg.Data[0], 10 * k) << "frame " << k;
}

TEST_F(RBSEdges, ARemoteFrameForAReceivedIdentifierIsNotDecoded)
{
    const char *const Bus = R"(PDUMode = 0
RxFrame.0 = Brake 0x200 0 8 0 0 Brk
RxFrame.0.Signals:
	Pressure 16 16 LSB "bar" UINT16 LINEAR
RxFrame.0.Signal.0.Coding.:
	0 0.1
)";
    start(Bus, "RBS.0.RxMap:\n\tBrake.Pressure User.Brake\n");
    for (const bool remote : {true, false}) {
        tCANFD_Msg m{};
        m.Id = 0x200;
        m.RTR = remote;
        m.DLC = 8;
        m.Data[2] = 0x2C, m.Data[3] = 0x01; // 30 bar as data; a remote frame carries none
        ASSERT_EQ(LoopPush(0, &m), 0);
        cycle();
        EXPECT_EQ(UserBrake, remote ? -1 : 30.0) << (remote ? "remote" : "data");
    }
    EXPECT_TRUE(Reports.empty());
}

TEST_F(RBSEdges, AFrameTooShortForItsSignalsIsWarnedOnceWithIdAndLengthsThenCounted)
{
    const char *const Bus = R"(PDUMode = 0
RxFrame.0 = Brake 0x200 0 8 0 0 Brk
RxFrame.0.Signals:
	Cnt 8 0 LSB "" UINT8 IDENTICAL
	Pressure 16 16 LSB "bar" UINT16 IDENTICAL
)";
    start(Bus, "RBS.0.RxMap:\n\tBrake.Pressure User.Brake\n");
    tRBS *r = RBS_GetHandle(0);
    deliver(0x200, {1, 0, 0x2C, 0x01});
    cycle();
    EXPECT_EQ(UserBrake, 300) << "a frame that brings what its signals reach";
    for (int k = 0; k < 3; ++k) {
        deliver(0x200, {2, 0, 0x58}); // Pressure's second byte missing
        cycle();
    }
    EXPECT_EQ(UserBrake, 300) << "what lies beyond what arrived is not decoded";
    ASSERT_EQ(Reports.size(), 1u) << "once per frame";
    EXPECT_NE(Reports[0].find("RBS 0: Frame Brake (0x200) received with 3 bytes, its PDUs and signals reach 4"),
              std::string::npos)
        << Reports[0];
    EXPECT_EQ(r->RxFrames[0]->nBadLength, 3u);
}

// The instance read anew (the vehicle's ECU parameters at the first test-run start) with its
// entry of the other kind: the callback of the first reading goes, each frame is taken once.
TEST_F(RBSEdges, AnEntryReadAnewWithAnotherKindTakesEachFrameOnce)
{
    const char *const Bus = R"(PDUMode = 0
RxFrame.0 = Brake 0x200 0 8 0 0 Brk
RxFrame.0.Signals:
	Pressure 16 16 LSB "bar" UINT16 IDENTICAL
)";
    start(Bus, "", "CAN");
    const std::string cfg = bus(Bus, "Bus2.dbc.cfg");
    for (const char *entry : {"LoopA M1 0 0", "LoopA M0 0 0"}) {
        SCOPED_TRACE(entry);
        RBS_Stop();
        ASSERT_EQ(read(std::string("RBS.0.BusType = CAN\nRBS.0.ConfigFile = ") + cfg + "\nRBS.0.CAN_If.0 = " + entry + "\n",
                       std::string("RBSParameters.") + entry[6]),
                  0);
        ASSERT_EQ(RBS_Init(), 0);
        ASSERT_EQ(RBS_DeclQuants(), 0);
        ASSERT_EQ(RBS_MapQuants(), 0);
        ASSERT_EQ(RBS_Start(), 0);
        tRBS *r = RBS_GetHandle(0);
        deliver(0x200, {1, 2}); // too short: counted once per frame taken
        cycle();
        EXPECT_EQ(r->RxFrames[0]->nBadLength, 1u) << "the frame queued once";
    }
}

const char *const OneFrameBus = R"(PDUMode = 0
TxFrame.0 = Engine 0x123 0 8 0 0 Eng
TxFrame.0.TxMode = Cyclic 1000
TxFrame.0.Signals:
	N 8 0 LSB "" UINT8 IDENTICAL
)";

// At start-up the interfaces are read after the rest bus: "RBS.0.CAN_If.0 = LoopA" names an
// interface that is not there yet when the instance is read. It is taken when the instance
// starts, and an alias that names none then fails the start, naming its key.
TEST_F(RBSEdges, TheOneWordInterfaceEntryIsResolvedWhenTheInstanceStarts)
{
    const char *const CanParams = "CANIfParameters.2";
    const std::string canFile = file(CanParams, std::string("#INFOFILE1.1 - Do not remove this line!\n"
                                                            "FileIdent = Vantorix-CANIfParameters 2\n"
                                                            "CANIf.LibPath = ") +
                                                    LOOPBACK_PATH +
                                                    "\nCAN.0 = 0 User\nCAN.0.Channel.0 = LoopA\n"
                                                    "CAN.0.Channel.0.Config = 500000\nCAN.0.Channel.0.ConfigFD = 2000000\n"
                                                    "CAN.0.Channel.1 = LoopB\nCAN.0.Channel.1.Config = 500000\n"
                                                    "CAN.0.Channel.1.ConfigFD = 2000000\n");
    for (const char *alias : {"LoopA", "LoopX"}) {
        SCOPED_TRACE(alias);
        CANIf_Cleanup();
        CANIf_Init_First();
        Reports.clear();
        const std::string cfg = bus(OneFrameBus);
        ASSERT_EQ(read("RBS.0.BusType = CAN\nRBS.0.ConfigFile = " + cfg + "\nRBS.0.CAN_If.0 = " + alias + "\n",
                       std::string("RBSParameters.") + alias),
                  0);
        EXPECT_TRUE(Reports.empty()) << "nothing to say before the interfaces are read: " << Reports.front();
        ASSERT_EQ(RBS_Init(), 0);
        ASSERT_EQ(RBS_DeclQuants(), 0);
        InfoSetStr(CanEcu, "CANIfParameters", canFile.c_str());
        ASSERT_EQ(CANIf_Param_Get(CanEcu, nullptr), 0);
        ASSERT_EQ(CANIf_Init(), 0);
        ASSERT_EQ(CANIf_Init_Finalize(), 0);
        ASSERT_EQ(RBS_MapQuants(), 0);
        const bool known = std::string(alias) == "LoopA";
        EXPECT_EQ(RBS_Start(), known ? 0 : -1);
        if (!known) {
            EXPECT_TRUE(reported("RBS 0: Cannot find CAN Interface 'LoopX' (key 'RBS.0.CAN_If.0', file '" +
                                 (Dir / "RBSParameters.LoopX").string() + "') among the 2 CAN interfaces"))
                << (Reports.empty() ? "" : Reports.front());
            EXPECT_EQ(Reports.size(), 1u) << "the one report, which names key and file: " << Reports.front();
            continue;
        }
        CANIf_Start("LoopB");
        SeenB.clear();
        ASSERT_GE(CANIf_AddCallbackFD(CANIf_GetIfNum("LoopB"), recordB, nullptr), 0);
        for (int k = 0; k < 3; ++k) cycle();
        EXPECT_EQ(withId(SeenB, 0x123).size(), 2u) << "the instance has its bus";
        RBS_Stop();
    }
}

TEST_F(RBSEdges, ACANFDFrameOnAnInterfaceOpenedAsClassicCANIsWarnedOnce)
{
    const char *const Bus = R"(PDUMode = 0
TxFrame.0 = Wide 0x140 0 16 1 0 Eng
TxFrame.0.TxMode = Cyclic 1000
TxFrame.0.Signals:
	N 8 0 LSB "" UINT8 IDENTICAL
)";
    start(Bus, "", "CAN");
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_NE(Reports[0].find("RBS 0: CAN FD frame Wide (0x140, 16 bytes) goes out on CAN interface 'LoopA', "
                              "which the instance opened as classic CAN (key 'RBS.0.CAN_If.0', file '"),
              std::string::npos)
        << Reports[0];
    for (int k = 0; k < 3; ++k) cycle();
    RBS_Stop();
    RBS_Start();
    cycle();
    EXPECT_EQ(Reports.size(), 1u) << "once, also over a restart of the instance";
    const std::vector<tSeen> wide = withId(SeenB, 0x140);
    ASSERT_FALSE(wide.empty());
    EXPECT_EQ(wide[0].Msg.FDF, 0u);
    EXPECT_EQ(wide[0].Msg.DLC, 8u);

    // A CAN FD entry on interfaces of classic CAN only: warned, sent and received as classic.
    RBS_Stop();
    CANIf_Cleanup();
    CANIf_Init_First();
    ASSERT_NO_FATAL_FAILURE(openLoopInterfaces(false));
    Reports.clear();
    const std::string both = std::string(Bus) + "RxFrame.0 = Back 0x141 0 8 0 0 Brk\nRxFrame.0.Signals:\n"
                                                "\tV 8 0 LSB \"\" UINT8 IDENTICAL\n";
    double back = -1;
    ASSERT_NE(DDefDouble(nullptr, "Q.Back", "", &back, DDictPlace_None), nullptr);
    ASSERT_EQ(read("RBS.0.BusType = CAN\nRBS.0.ConfigFile = " + bus(both, "Classic.dbc.cfg") +
                       "\nRBS.0.CAN_If.0 = LoopA M1 0 0\nRBS.0.DictDefPrefixECU = 0\nRBS.0.RxMap:\n\tBack.V Q.Back\n",
                   "RBSParameters.classic"),
              0);
    ASSERT_EQ(RBS_Init(), 0);
    ASSERT_EQ(RBS_DeclQuants(), 0);
    ASSERT_EQ(RBS_MapQuants(), 0);
    ASSERT_EQ(RBS_Start(), 0);
    ASSERT_EQ(Reports.size(), 1u) << Reports.front();
    EXPECT_NE(Reports[0].find("RBS 0: CAN FD frame Wide (0x140, 16 bytes) goes out on CAN interface 'LoopA', "
                              "which carries classic CAN only (no key 'CAN.0.Channel.0.ConfigFD' in its "
                              "CANIfParameters file '" +
                              (Dir / "CANIfParameters.classic").string() + "'): sent as a classic frame"),
              std::string::npos)
        << Reports[0];
    CANIf_Start("LoopB");
    SeenB.clear();
    ASSERT_GE(CANIf_AddCallback(CANIf_GetIfNum("LoopB"), [](int, unsigned cycle, tCAN_Msg *m, void *) {
                  tCANFD_Msg fd{};
                  fd.Id = m->Id;
                  fd.DLC = m->DLC;
                  memcpy(fd.Data, m->Data, 8);
                  SeenB.push_back({cycle, fd});
                  return 1;
              }, nullptr), 0);
    deliver(0x141, {77, 0, 0, 0, 0, 0, 0, 0});
    for (int k = 0; k < 3; ++k) cycle();
    EXPECT_EQ(withId(SeenB, 0x140).size(), 2u) << "sent, as classic frames";
    EXPECT_EQ(back, 77) << "and received";
}

// A sender on the bus whose frames are too short for their description never ends the run
// through the log's warning limit: for 6 s of simulated time every cycle brings a short frame,
// of four frames by turns. Each frame is warned once, naming the bus description; every one is
// counted (the instance's ShortFrames), and the end of the run logs the counts by frame.
TEST_F(RBSEdges, ShortFramesOfFourFramesForLongerThanTheWarningWindowLeaveTheRunGoing)
{
    std::string desc = "PDUMode = 0\n";
    for (int i = 0; i < 4; ++i) {
        const std::string n = std::to_string(i);
        desc += "RxFrame." + n + " = B" + n + " 0x20" + n + " 0 8 0 0 Brk\nRxFrame." + n +
                ".Signals:\n\tP 16 16 LSB \"\" UINT16 IDENTICAL\n";
    }
    start(desc, "");
    const int n = 6000;
    ASSERT_NO_FATAL_FAILURE(flood(n, [&](int k) { deliver(0x200 + k % 4, {1, 2, 3}); }, 4)) // P's second byte missing
        << "once per frame";
    for (int i = 0; i < 4; ++i) {
        const std::string id = "0x20" + std::to_string(i);
        EXPECT_EQ(handedWith("RBS 0: Frame B" + std::to_string(i) + " (" + id +
                             ") received with 3 bytes, its PDUs and signals reach 4 (bus description '" +
                             RBS_GetHandle(0)->ConfigFile + "')"),
                  1u)
            << Problems[0];
    }
    floodEnds(n, "CAN.0.ShortFrames", "    1500  frame too short for its description from ECU Brk (B3, 0x203)",
              [&] { deliver(0x201, {1}); });
}

// More CAN FD frames than the warning limit lets through in its window, on an interface of
// classic CAN only: one warning for the interface names their number and the first of them,
// and the instance starts (with a warning for each the start failed, "Too many warnings").
TEST_F(RBSEdges, ManyCANFDFramesOnAClassicInterfaceAreWarnedOnceForTheInterfaceAndTheStartGoesOn)
{
    RBS_Stop();
    CANIf_Cleanup();
    CANIf_Init_First();
    ASSERT_NO_FATAL_FAILURE(openLoopInterfaces(false));
    std::string desc = "PDUMode = 0\n";
    for (int i = 0; i < 6; ++i) {
        const std::string n = std::to_string(i);
        desc += "TxFrame." + n + " = W" + n + " 0x14" + n + " 0 16 1 0 Eng\nTxFrame." + n +
                ".TxMode = Cyclic 1000\nTxFrame." + n + ".Signals:\n\tN 8 0 LSB \"\" UINT8 IDENTICAL\n";
    }
    handLogLines();
    const int errors = Log_nError.load();
    ASSERT_EQ(read("RBS.0.BusType = CAN\nRBS.0.ConfigFile = " + bus(desc, "Wide.dbc.cfg") +
                       "\nRBS.0.CAN_If.0 = LoopA M1 0 0\n",
                   "RBSParameters.wide"),
              0);
    ASSERT_EQ(RBS_Init(), 0);
    ASSERT_EQ(RBS_DeclQuants(), 0);
    ASSERT_EQ(RBS_MapQuants(), 0);
    EXPECT_EQ(RBS_Start(), 0);
    EXPECT_EQ(Log_nError.load(), errors);
    ASSERT_EQ(Problems.size(), 1u) << Problems.front();
    EXPECT_NE(Problems[0].find("1: RBS 0: 6 CAN FD frames go out on CAN interface 'LoopA', which carries classic CAN "
                              "only (no key 'CAN.0.Channel.0.ConfigFD' in its CANIfParameters file '" +
                              (Dir / "CANIfParameters.classic").string() +
                              "'): W0 (0x140, 16 bytes), W1 (0x141, 16 bytes), W2 (0x142, 16 bytes), W3 (0x143, "
                              "16 bytes), and 2 more; sent as classic frames of at most 8 bytes"),
              std::string::npos)
        << Problems[0];
    ASSERT_EQ(LogPoll(0.001), 1);
    countErrors();
}

} // namespace
