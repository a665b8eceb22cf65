// The rest-bus cycle on the CAN layer's loopback driver (LoopA and LoopB joined in memory): an
// instance on LoopA sends and receives while the test plays the other ECUs through LoopB or
// pushes frames into LoopA as if its bus had delivered them. Scheduling, triggers, encoding and
// counters by hand; receiving as a table of cases; gateway routing; the messages of bad input;
// the faults mended (a cycle time below one step, a contained PDU longer than what arrived, a
// full placement table, job and models on one variable); no allocation in a cycle.
#include "cosim/rbs/RBS_Internal.h"
#include "cosim/canif/CANFrame.h"
#include "cosim/canif/CANIf.h"
#include "cosim/secoc/CRC.h"
#include "core/cycle/VKJob.h"
#include "core/expr/UDF.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/Rows_TestUtil.h"
#include "tests/cosim/rbs/RBSCycle_TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// The bus of the example: Eng sends Engine with a profile-1 counter and CRC; Brk sends Brake.
const char *const EngineBus = R"(PDUMode = 0
TxFrame.0 = Engine 0x123 0 8 0 0 Eng
TxFrame.0.TxMode = Cyclic 10000
TxFrame.0.Signals:
	Crc 8 0 LSB "" UINT8 IDENTICAL
	Cnt 4 8 LSB "" UINT8 IDENTICAL
	Speed 16 16 LSB "km/h" UINT16 LINEAR
TxFrame.0.Signal.2.Coding.:
	0 0.01
RxFrame.0 = Brake 0x200 0 8 0 0 Brk
RxFrame.0.Signals:
	Crc 8 0 LSB "" UINT8 IDENTICAL
	Cnt 4 8 LSB "" UINT8 IDENTICAL
	Pressure 16 16 LSB "bar" UINT16 LINEAR
RxFrame.0.Signal.2.Coding.:
	0 0.1
)";

const char *const EngineMaps = "RBS.0.TxMap:\n\tEngine.Speed Car.v 3.6\n\tEngine.Cnt E2E_P1 Counter\n"
                               "\tEngine.Crc E2E_P1 CRC 1A 0x123 8\n"
                               "RBS.0.RxMap:\n\tBrake.Pressure User.Brake\n\tBrake.Crc E2E_P1 CRC 1A 0x200 8\n";

// Profile 1, Data ID mode both: CRC-8 SAE J1850 (start 0, no final XOR in the chain) over the
// Data ID's low byte, its high byte, then the data without the CRC byte, the result XORed.
unsigned p1Crc(const unsigned char *d, int len, unsigned dataId)
{
    std::vector<unsigned char> all = {static_cast<unsigned char>(dataId & 0xFF), static_cast<unsigned char>(dataId >> 8)};
    for (int i = 1; i < len; ++i) all.push_back(d[i]);
    return GetCRC_J1850_User(all.data(), static_cast<int>(all.size()), 0x00, 0x00);
}

TEST_F(RBSCycle, EngineGoesOutEveryTenCyclesWithSpeedCounterAndCRC)
{
    start(EngineBus, EngineMaps);
    EXPECT_TRUE(Reports.empty()) << Reports.front();
    for (int i = 0; i < 172; ++i) {
        CarV = 10.0 + 0.37 * i;
        cycle();
    }
    const std::vector<tSeen> eng = withId(SeenB, 0x123);
    ASSERT_EQ(eng.size(), 18u) << "cycles 0, 10, ..., 170";
    for (size_t k = 0; k < eng.size(); ++k) {
        const tCANFD_Msg &m = eng[k].Msg;
        // Sent in cycle 10 k, seen by LoopB in the layer's next input phase.
        EXPECT_EQ(eng[k].Cycle, 10 * k + 1);
        EXPECT_EQ(m.DLC, 8);
        const double v = 10.0 + 0.37 * (10 * k);
        const unsigned raw = m.Data[2] | m.Data[3] << 8;
        EXPECT_NEAR(raw * 0.01, v * 3.6, 0.005 + 1e-9) << "speed to the signal's resolution, cycle " << 10 * k;
        EXPECT_EQ(m.Data[1] & 0x0F, k % 15) << "counter 0 .. 14, 0";
        EXPECT_EQ(m.Data[0], p1Crc(m.Data, 8, 0x123)) << "frame " << k;
    }
}

TEST_F(RBSCycle, BrakeReachesItsQuantityInTheSameCycleAndAWrongCRCLeavesIt)
{
    start(EngineBus, EngineMaps);
    unsigned char d[8] = {0, 0x00, 0x2C, 0x01, 0, 0, 0, 0}; // 300 * 0.1 bar
    d[0] = static_cast<unsigned char>(p1Crc(d, 8, 0x200));
    deliver(0x200, std::vector<unsigned char>(d, d + 8));
    cycle();
    tRBS *r = RBS_GetHandle(0);
    EXPECT_DOUBLE_EQ(UserBrake, 30.0) << "mapped in the cycle of reception";
    tRBS_Sig *crc = frameSignal(r, "Brake", "Crc");
    EXPECT_EQ(crc->State, r->SigState[RBS_SigValid]);

    d[2] = 0x58; // 60 bar, CRC not renewed
    deliver(0x200, std::vector<unsigned char>(d, d + 8));
    cycle();
    EXPECT_EQ(crc->State, r->SigState[RBS_SigInvalid]);
    EXPECT_DOUBLE_EQ(UserBrake, 30.0) << "a wrong CRC leaves the quantity";
}

TEST(RBSSchedule, CycleTimesAndOffsetsByHand)
{
    const double saved = SimCore.DeltaT;
    SimCore.DeltaT = 0.001;
    tRBS r{};
    r.BusType = RBS_BusCAN;
    struct {
        int cyclic, cycleMs, offsetMs;
        std::vector<unsigned> due; // in cycles 0 .. 30
    } cases[] = {
        {1, 10, 0, {0, 10, 20, 30}},
        {1, 10, 25, {5, 15, 25}}, // an offset beyond the period counts modulo it
        {1, -1, 0, {}},           // never by its cycle
        {0, 10, 0, {}},           // not cyclic
    };
    for (const auto &c : cases) {
        tRBS_Frame f{};
        f.Cyclic = static_cast<unsigned char>(c.cyclic);
        f.CycleTime = c.cycleMs;
        f.SendOffset = c.offsetMs;
        std::vector<unsigned> due;
        for (unsigned n = 0; n <= 30; ++n)
            if (RBS_FrameReadyToSendCycle(n, &r, &f)) due.push_back(n);
        EXPECT_EQ(due, c.due) << c.cycleMs << " ms offset " << c.offsetMs;
    }
    tRBS_Frame every{};
    every.Cyclic = 1;
    every.CycleTime = 0;
    // A cycle time below one step (2 ms at 5 ms steps): a period of no cycle, due every cycle.
    tRBS_Frame fast{};
    fast.Cyclic = 1;
    fast.CycleTime = 2;
    fast.SendOffset = 1;
    SimCore.DeltaT = 0.005;
    for (unsigned n = 0; n < 7; ++n) {
        EXPECT_EQ(RBS_FrameReadyToSendCycle(n, &r, &every), 1);
        EXPECT_EQ(RBS_FrameReadyToSendCycle(n, &r, &fast), 1) << "cycle " << n;
    }
    SimCore.DeltaT = saved;
}

TEST_F(RBSCycle, OffsetsSpreadFramesWithoutOneAndKeepAGivenOne)
{
    start(R"(PDUMode = 0
TxFrame.0 = A 0x10 0 8 0 0 Eng
TxFrame.0.TxMode = Cyclic 10000
TxFrame.1 = B 0x11 0 8 0 0 Eng
TxFrame.1.TxMode = Cyclic 10000
TxFrame.2 = C 0x12 0 8 0 0 Eng
TxFrame.2.TxMode = Cyclic 10000 10000 10000 7000
)",
          "");
    for (int i = 0; i < 20; ++i) cycle();
    // Sent in cycle n, seen in n + 1: A at 0 and 10, B at 1 and 11 (its list index), C at 7, 17.
    const std::pair<uint32_t, std::vector<unsigned>> expect[] = {{0x10, {1, 11}}, {0x11, {2, 12}}, {0x12, {8, 18}}};
    for (const auto &[id, cycles] : expect) {
        std::vector<unsigned> seen;
        for (const tSeen &s : withId(SeenB, id)) seen.push_back(s.Cycle);
        EXPECT_EQ(seen, cycles) << std::hex << id;
    }
}

TEST_F(RBSCycle, TriggersRisingEdgePendingUntilMappedAndLevelLow)
{
    start(R"(PDUMode = 1
TxFrame.0 = F 0x10 0 8 0 0 Eng
TxFrame.0.TxMode = Cyclic 10000
TxFrame.0.PDUs:
	P 0 LSB
PDU.P = 8
PDU.P.Signals:
	A 8 0 LSB "" UINT8 IDENTICAL
)",
          "RBS.0.TxMap.Eng:\n\tP Trigger RisingEdge Trig.Q > 0.5\n", "CAN", true);
    tRBS_PDU *p = pdu("Eng", "P");
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->Trigger, nullptr);
    ASSERT_NE(p->Trigger->Compiled, nullptr);
    std::vector<unsigned> mapped;
    double last = p->LastSendTime;
    for (int i = 0; i < 35; ++i) {
        TrigQ = i >= 3 ? 1 : 0; // the edge in cycle 3, between two slots of the frame
        cycle();
        if (p->LastSendTime != last) mapped.push_back(Cycle - 1);
        last = p->LastSendTime;
    }
    EXPECT_EQ(mapped, (std::vector<unsigned>{10})) << "fired once, pending until the frame's next slot";

    tRBS_Trigger low{};
    low.Type = RBS_LevelLow;
    ASSERT_EQ(UDF_Compile(&low.Compiled, "Trig.Q > 0.5", "low"), 0);
    const int levels[] = {0, 0, 1, 0, 1, 1, 0};
    for (int q : levels) {
        TrigQ = q;
        low.Pending = 0; // as its mapping does
        EXPECT_EQ(RBS_TriggerCheck(&low), q == 0 ? 1 : 0) << "expression " << q;
    }
    UDF_Free(low.Compiled);
    tRBS_Trigger none{};
    EXPECT_EQ(RBS_TriggerCheck(&none), 0) << "without expression";
    EXPECT_EQ(RBS_TriggerCheck(nullptr), 0);
}

// A signal of a value record by hand.
struct tHandSig {
    tRBS_SigVal Val{};
    tRBS_Coding Coding{};
    tRBS_Sig Sig{};
    tHandSig(int type, int length, double value, int enc = RBS_IDENTICAL, double factor = 1, double offset = 0,
             double pmin = NAN, double pmax = NAN)
    {
        Val.Type = DDict_Double;
        Val.Value.d = value;
        Coding.V0.Factor = factor;
        Coding.V1 = offset;
        Coding.PhysMin = pmin;
        Coding.PhysMax = pmax;
        Coding.RawMin = Coding.RawMax = NAN;
        Sig.Type = type;
        Sig.Length = length;
        Sig.Encoding = enc;
        Sig.Codings = &Coding;
        Sig.nCodings = enc == RBS_LINEAR ? 1 : 0;
        Sig.Value = &Val;
        Sig.UpdateBit = -1;
    }
};

TEST(RBSEncode, ConversionsRangesRoundingTheBufferAndTheInvalidValue)
{
    tRBS r{};
    for (int i = 0; i < RBS_nSigStates; ++i) r.SigState[i] = i;
    struct {
        tHandSig s;
        uint64_t raw;
        const char *what;
    } cases[] = {
        {tHandSig(RBS_UINT16, 16, 25.0, RBS_LINEAR, 0.1, -40), 650, "(25 + 40) / 0.1"},
        {tHandSig(RBS_UINT16, 16, 300.0, RBS_LINEAR, 0.5, 0, 0, 255), 510, "clamped to 255, then / 0.5"},
        {tHandSig(RBS_UINT16, 16, -7.0, RBS_LINEAR, 0.5, 0, 0, 255), 0, "clamped to the lower limit"},
        {tHandSig(RBS_INT8, 8, -2.5), 0xFD, "-3, half away from zero"},
        {tHandSig(RBS_UINT16, 16, 2.5), 3, "3, half away from zero"},
        {tHandSig(RBS_INT16, 12, -1.0), 0xFFF, "12 bits of -1"},
    };
    for (auto &c : cases) {
        unsigned char buf[8];
        memset(buf, 0xA5, sizeof buf);
        RBS_EncodeSignal(&r, &c.s.Sig, buf, 8, 8);
        uint64_t got = 0;
        RBS_BitsGet(&got, buf, 8, c.s.Sig.Length, RBS_LSB);
        EXPECT_EQ(got, c.raw) << c.what;
        EXPECT_EQ(c.s.Sig.RawValue, c.raw) << c.what;
        EXPECT_EQ(buf[0], 0xA5) << "bits outside the signal untouched: " << c.what;
    }
    // A signal that would reach past the buffer's length is not written at all.
    tHandSig past(RBS_UINT16, 16, 5.0);
    unsigned char nine[9];
    memset(nine, 0xA5, sizeof nine);
    RBS_EncodeSignal(&r, &past.Sig, nine, 56, 8);
    for (unsigned char b : nine) EXPECT_EQ(b, 0xA5) << "bytes 7 and 8 of an 8-byte buffer";
    RBS_EncodeSignal(&r, &past.Sig, nine, 48, 8);
    EXPECT_EQ(nine[6], 5);
    EXPECT_EQ(nine[8], 0xA5);

    tHandSig inv(RBS_UINT8, 8, 12.0);
    inv.Sig.ConstraintFlags = 1;
    inv.Sig.InvalidValue = 0xFE;
    unsigned char buf[1] = {0};
    inv.Sig.State = RBS_SigValid;
    RBS_EncodeSignal(&r, &inv.Sig, buf, 0, 1);
    EXPECT_EQ(buf[0], 12);
    inv.Sig.State = RBS_SigInvalid;
    RBS_EncodeSignal(&r, &inv.Sig, buf, 0, 1);
    EXPECT_EQ(buf[0], 0xFE) << "Invalid with the flag: the invalid raw value";
    inv.Sig.ConstraintFlags = 0;
    RBS_EncodeSignal(&r, &inv.Sig, buf, 0, 1);
    EXPECT_EQ(buf[0], 12) << "without the flag: its value";
}

TEST(RBSEncode, CountersOfProfilesOneAndTwoWrapOncePerCycle)
{
    const uint64_t saved = SimCore.CycleCount;
    tRBS r{};
    for (int i = 0; i < RBS_nSigStates; ++i) r.SigState[i] = i;
    r.Flags = 0; // frame mode: the signal's owner is a frame
    struct {
        int kind, startValue;
        unsigned wrapAt;
    } cases[] = {{RBS_MapE2E_P1, 0, 15}, {RBS_MapE2E_P2, -1, 16}};
    for (const auto &c : cases) {
        tHandSig h(RBS_UINT8, 4, 0);
        h.Sig.State = RBS_SigValid;
        tRBS_Frame f{};
        f.Length = 8;
        h.Sig.Owner = &f;
        tRBS_Sig *list[2] = {&h.Sig, nullptr};
        tRBS_SigMap m{};
        m.Kind = c.kind;
        m.Signals = list;
        m.u.E2E.Role = 0;
        m.Counter = c.startValue;
        unsigned char d[8] = {};
        std::vector<unsigned> seen;
        for (unsigned n = 0; n < 2 * c.wrapAt + 1; ++n) {
            SimCore.CycleCount = n;
            RBS_MapQuantOut(n, &r, &m, &f, nullptr, RBS_PhaseCount, d, 8);
            RBS_MapQuantOut(n, &r, &m, &f, nullptr, RBS_PhaseCount, d, 8); // once per cycle
            seen.push_back(static_cast<unsigned>(h.Val.Value.d));
        }
        for (unsigned n = 0; n < seen.size(); ++n) EXPECT_EQ(seen[n], n % c.wrapAt) << "kind " << c.kind << " cycle " << n;
    }
    SimCore.CycleCount = saved;
}

TEST(RBSEncode, AnEmptyContainerWritesOnlyAZeroIdentifier)
{
    tRBS r{};
    r.ContainerByteOrder = RBS_LSB;
    unsigned char data[16];
    memset(data, 0x77, sizeof data);
    tRBS_PDU c{};
    c.Kind = RBS_PDUContainer;
    c.Length = 16;
    c.Data = data;
    c.ContainerValues[1] = 1; // short header
    unsigned char frame[20];
    memset(frame, 0x55, sizeof frame);
    RBS_OutEncodePDUtoPayload(&r, nullptr, &c, frame, 16);
    const unsigned char expect[20] = {0x55, 0x55, 0, 0, 0, 0x55, 0x55, 0x55, 0x55, 0x55,
                                      0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55};
    EXPECT_EQ(memcmp(frame, expect, sizeof frame), 0) << "24 zero bits at byte 2, nothing else";
    c.ContainerValues[1] = 0; // long header
    memset(frame, 0x55, sizeof frame);
    RBS_OutEncodePDUtoPayload(&r, nullptr, &c, frame, 0);
    EXPECT_EQ(frame[3], 0);
    EXPECT_EQ(frame[4], 0x55) << "32 bits for the long header";
}

TEST_F(RBSCycle, ACANFDFrameOfThirteenBytesGoesWithDLC10AndThreeFillBytes)
{
    start(R"(PDUMode = 0
TxFrame.0 = Big 0x321 0 13 1 1 Eng
TxFrame.0.TxMode = Cyclic 10000
TxFrame.0.Signals:
	Last 8 96 LSB "" UINT8 IDENTICAL
)",
          "RBS.0.InitTxDataValue = 0xAA\nRBS.0.TxMap:\n\tBig.Last Car.v\n", "CANFD");
    CarV = 42;
    cycle();
    cycle();
    const std::vector<tSeen> big = withId(SeenB, 0x321);
    ASSERT_EQ(big.size(), 1u);
    const tCANFD_Msg &m = big[0].Msg;
    EXPECT_EQ(m.DLC, 10);
    EXPECT_EQ(m.FDF, 1);
    EXPECT_EQ(m.BRS, 1);
    EXPECT_EQ(m.Data[12], 42);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(m.Data[i], 0xAA) << "fill byte in byte " << i;
    for (int i = 13; i < 16; ++i) EXPECT_EQ(m.Data[i], 0xAA) << "fill byte beyond the 13 bytes: " << i;
}

// Received PDUs: update bit, multiplexed PDU, container without header.
const char *const RxBus = R"(PDUMode = 1
RxFrame.0 = Upd 0x300 0 8 0 0 Brk
RxFrame.0.PDUs:
	U 0 LSB 63
PDU.U = 4
PDU.U.Signals:
	V 8 0 LSB "" UINT8 IDENTICAL
RxFrame.1 = Mux 0x301 0 8 0 0 Brk
RxFrame.1.PDUs:
	M 0 LSB
PDU.M = 8
PDU.M.Multiplexer = Sel 8 0 LSB
PDU.M.PDUs:
	Always 8 LSB None -1
	One 16 LSB None 1
	Two 16 LSB None 2
PDU.Always = 1
PDU.Always.Signals:
	S0 8 0 LSB "" UINT8 IDENTICAL
PDU.One = 1
PDU.One.Signals:
	S1 8 0 LSB "" UINT8 IDENTICAL
PDU.Two = 1
PDU.Two.Signals:
	S2 8 0 LSB "" UINT8 IDENTICAL
RxFrame.2 = Cont 0x302 0 8 0 0 Brk
RxFrame.2.PDUs:
	C 0 LSB
PDU.C = 8
PDU.C.Container = 0 0 -1 0 -1
PDU.C.ContainedPdus:
	CA 2 0 0 0 -1 1
	CB 1 0 0 0 -1 5
PDU.CA = 2
PDU.CA.Signals:
	A 16 0 LSB "" UINT16 IDENTICAL
PDU.CB = 1
PDU.CB.Signals:
	B 8 0 LSB "" UINT8 IDENTICAL
RxFrame.3 = Std 0x303 0 8 0 0 Brk
RxFrame.3.PDUs:
	T 0 LSB
PDU.T = 1
PDU.T.Signals:
	X 8 0 LSB "" UINT8 IDENTICAL
)";

TEST_F(RBSCycle, ReceivingCases)
{
    double q[6] = {-1, -1, -1, -1, -1, -1};
    const char *names[6] = {"Q.V", "Q.S0", "Q.S1", "Q.S2", "Q.A", "Q.X"};
    for (int i = 0; i < 6; ++i) ASSERT_NE(DDefDouble(nullptr, names[i], "", &q[i], DDictPlace_None), nullptr);
    start(RxBus, "RBS.0.RxMap.Brk:\n\tU.V Q.V\n\tAlways.S0 Q.S0\n\tOne.S1 Q.S1\n\tTwo.S2 Q.S2\n\tCA.A Q.A\n\tT.X Q.X\n", "CAN", true);
    EXPECT_TRUE(Reports.empty()) << Reports.front();
    tRBS *r = RBS_GetHandle(0);
    tRBS_PDU *u = pdu("Brk", "U"), *ca = pdu("Brk", "CA"), *cb = pdu("Brk", "CB");
    ASSERT_TRUE(u && ca && cb);

    struct {
        const char *what;
        uint32_t id;
        bool ide;
        std::vector<unsigned char> bytes;
        std::vector<double> expect; // the six quantities afterwards
    } cases[] = {
        {"update bit 0: NoUpdate, nothing mapped", 0x300, false, {9, 0, 0, 0, 0, 0, 0, 0x00}, {-1, -1, -1, -1, -1, -1}},
        {"update bit 1: mapped", 0x300, false, {9, 0, 0, 0, 0, 0, 0, 0x80}, {9, -1, -1, -1, -1, -1}},
        {"selector 2: the part of -1 and of 2", 0x301, false, {2, 5, 7, 0, 0, 0, 0, 0}, {9, 5, -1, 7, -1, -1}},
        {"selector 1: the part of -1 and of 1", 0x301, false, {1, 6, 8, 0, 0, 0, 0, 0}, {9, 6, 8, 7, -1, -1}},
        {"container without header: at 8 x byte position", 0x302, false, {0, 0x34, 0x12, 0, 0, 0x99, 0, 0},
         {9, 6, 8, 7, 0x1234, -1}},
        {"an extended frame does not match the standard one", 0x303, true, {33, 0, 0, 0, 0, 0, 0, 0},
         {9, 6, 8, 7, 0x1234, -1}},
        {"the standard frame does", 0x303, false, {33, 0, 0, 0, 0, 0, 0, 0}, {9, 6, 8, 7, 0x1234, 33}},
    };
    for (const auto &c : cases) {
        deliver(c.id, c.bytes, c.ide);
        cycle();
        for (int i = 0; i < 6; ++i) EXPECT_EQ(q[i], c.expect[i]) << c.what << ": " << names[i];
        if (c.id == 0x300) {
            EXPECT_EQ(u->State, c.bytes[7] ? r->SigState[RBS_SigValid] : r->SigState[RBS_SigNoUpdate]) << c.what;
        }
        if (c.id == 0x302) {
            const tRBS_Sig &b = vtxtest::made(static_cast<const tRBS_Sig *>(vtxtest::madeAt(
                                                  cb->Children, cb->nChildren, 0, "PDU CB")),
                                              "signal of CB");
            EXPECT_EQ(vtxtest::made(b.Value, "quantity of CB's signal").Value.uc, 0x99)
                << "CB decoded at byte 5";
            EXPECT_EQ(ca->PosInCont, -1) << "placements cleared once mapped";
        }
    }
}

TEST_F(RBSCycle, AContainedPDULongerThanWhatArrivedIsSkippedAndEndsTheWalk)
{
    double qa = -1, qb = -1;
    ASSERT_NE(DDefDouble(nullptr, "Q.A", "", &qa, DDictPlace_None), nullptr);
    ASSERT_NE(DDefDouble(nullptr, "Q.B", "", &qb, DDictPlace_None), nullptr);
    start(R"(PDUMode = 1
RxFrame.0 = Cont 0x302 0 16 1 0 Brk
RxFrame.0.PDUs:
	C 0 LSB
PDU.C = 16
PDU.C.Container = 0 0 1 0 -1
PDU.C.ContainedPdus:
	CA 4 0x10 0 0 -1
	CB 1 0x11 0 0 -1
PDU.CA = 4
PDU.CA.Signals:
	A 32 0 LSB "" UINT32 IDENTICAL
PDU.CB = 1
PDU.CB.Signals:
	B 8 0 LSB "" UINT8 IDENTICAL
)",
          "RBS.0.RxMap.Brk:\n\tCA.A Q.A\n\tCB.B Q.B\n", "CANFD", true);
    // Short headers (24-bit identifier, 8-bit length): CB whole, then CA claiming 4 bytes of
    // which only 2 arrived.
    deliver(0x302, {0x11, 0, 0, 1, 0x42, 0x10, 0, 0, 4, 0xAA, 0xBB}, false, true);
    cycle();
    EXPECT_EQ(qb, 0x42);
    EXPECT_EQ(qa, -1) << "not decoded from bytes that never came";
    // A header whose length runs past the end: the walk ends there, CB behind it is not read.
    deliver(0x302, {0x10, 0, 0, 40, 1, 2, 3, 4, 0x11, 0, 0, 1, 0x43, 0, 0, 0}, false, true);
    cycle();
    EXPECT_EQ(qa, -1);
    EXPECT_EQ(qb, 0x42);
    // Whole: both.
    deliver(0x302, {0x10, 0, 0, 4, 1, 2, 3, 4, 0x11, 0, 0, 1, 0x44, 0, 0, 0}, false, true);
    cycle();
    EXPECT_EQ(qa, 0x04030201);
    EXPECT_EQ(qb, 0x44);
}

TEST_F(RBSCycle, AFullPlacementTableIsWarnedOncePerInstance)
{
    double qb = -1;
    ASSERT_NE(DDefDouble(nullptr, "Q.B", "", &qb, DDictPlace_None), nullptr);
    start(R"(PDUMode = 1
RxFrame.0 = Cont 0x302 0 16 1 0 Brk
RxFrame.0.PDUs:
	C 0 LSB
PDU.C = 16
PDU.C.Container = 0 0 1 0 -1
PDU.C.ContainedPdus:
	CB 1 0x11 1 0 -1
PDU.CB = 1
PDU.CB.Signals:
	B 8 0 LSB "" UINT8 IDENTICAL
)",
          "RBS.0.RxMap.Brk:\n\tCB.B Q.B\n", "CANFD", true);
    tRBS_PDU *c = pdu("Brk", "C");
    ASSERT_NE(c, nullptr);
    c->PlacementCap = 1; // a table smaller than the three queued copies that arrive
    for (int k = 0; k < 3; ++k) {
        deliver(0x302, {0x11, 0, 0, 1, 5, 0x11, 0, 0, 1, 6, 0x11, 0, 0, 1, 7, 0}, false, true);
        cycle();
        EXPECT_EQ(qb, 5) << "the placed copy is mapped";
        EXPECT_LE(c->nPlacements, c->PlacementCap);
    }
    int warned = 0;
    for (const std::string &rep : Reports) warned += rep.find("no place left for PDU CB") != std::string::npos;
    EXPECT_EQ(warned, 1) << "once per instance";
}

const char *const GwBus = R"(PDUMode = 0
GatewayMode = 1
RxFrame.0 = Known 0x100 0 8 0 0 Brk
RxFrame.0.RecvIf = 0
RxFrame.0.SendIf = 1
RxFrame.0.Signals:
	K 8 0 LSB "" UINT8 IDENTICAL
)";

TEST_F(RBSCycle, GatewayRoutesByTableUnknownFramesAndReportsAFailedRoute)
{
    start(GwBus,
          "RBS.0.CAN_If.1 = LoopB\nRBS.0.CAN_If.2 = Dummy M2 7 3\nRBS.0.GwRouteUnknown = 1\n"
          "RBS.0.GwRoute:\n\t0x123 IDE 0 BRS LoopA\n",
          "CANFD");
    EXPECT_TRUE(Reports.empty()) << Reports.front();
    deliver(0x123, {1, 2, 3}, true, false, true); // received on LoopA in cycle 0
    cycle();
    cycle();
    // Routed to LoopB: LoopA, joined to it, sees it in the next cycle. The route names no
    // destination: every other entry, the printing one failing.
    std::vector<tSeen> routed = withId(SeenA, 0x123, 1);

    ASSERT_GE(routed.size(), 1u);
    EXPECT_EQ(routed[0].Msg.IDE, 1);
    EXPECT_EQ(routed[0].Msg.BRS, 1);
    EXPECT_EQ(routed[0].Msg.DLC, 3);
    EXPECT_EQ(routed[0].Msg.Data[2], 3);
    EXPECT_TRUE(reported("CAN: Failed to route frame 291 from Slot 0 Channel 0 to Slot 7 Channel 3"));

    deliver(0x555, {9, 9}); // no receive frame, no route: unknown, routed to every other entry
    cycle();
    cycle();
    EXPECT_GE(withId(SeenA, 0x555, Cycle - 1).size(), 1u);

    deliver(0x100, {0x5A, 1, 2, 3, 4, 5, 6, 7}); // a gateway frame: received and sent on LoopB
    cycle();
    cycle();
    std::vector<tSeen> known = withId(SeenA, 0x100, Cycle - 1);
    ASSERT_GE(known.size(), 1u);
    EXPECT_EQ(known[0].Msg.Data[0], 0x5A);
    EXPECT_EQ(known[0].Msg.Data[7], 7) << "the received bytes go on";
}

// In PDU mode a gateway frame's copies are mapped and sent in the cycle the frame arrived: its
// two PDUs go on rebuilt from their copies' signals, the bytes outside them as received. (LoopA,
// joined to LoopB, sees the forwarded frame a cycle later; the gateway takes that echo in again.)
// The copies were never mapped, so the frame was never ready and nothing was forwarded.
TEST_F(RBSCycle, AGatewayFrameInPDUModeIsForwardedAsItArrives)
{
    start(R"(PDUMode = 1
GatewayMode = 1
Frame.0 = Known 0x100 0 8 0 0 Brk
Frame.0.RecvIf = 0
Frame.0.SendIf = 1
Frame.0.PDUs:
	BrkA 0 LSB
	BrkB 32 LSB
PDU.BrkA = 2
PDU.BrkA.Signals:
	P 16 0 LSB "" UINT16 IDENTICAL
PDU.BrkB = 2
PDU.BrkB.Signals:
	Q 8 0 LSB "" UINT8 IDENTICAL
	R 8 8 LSB "" UINT8 IDENTICAL
)",
          "RBS.0.CAN_If.1 = LoopB\nRBS.0.InitTxDataValue = 0xEE\n", "CAN", true);
    EXPECT_TRUE(Reports.empty()) << Reports.front();
    tRBS_PDU *copyB = pdu("Brk", "BrkB", true);
    ASSERT_TRUE(copyB != nullptr && copyB->nChildren == 2);
    const std::vector<unsigned char> in = {0x34, 0x12, 0x99, 0x98, 0x56, 0x78, 0x97, 0x96};
    deliver(0x100, in);
    cycle();
    EXPECT_EQ(static_cast<tRBS_Sig *>(copyB->Children[0])->RawValue, 0x56u) << "the copy decoded";
    EXPECT_EQ(static_cast<tRBS_Sig *>(copyB->Children[1])->RawValue, 0x78u);
    EXPECT_EQ(copyB->DataRdy, 2) << "mapped and encoded";
    cycle();
    const std::vector<tSeen> fwd = withId(SeenA, 0x100, 1);
    ASSERT_EQ(fwd.size(), 1u) << "forwarded once, in the cycle it arrived";
    EXPECT_EQ(fwd[0].Cycle, 1u);
    EXPECT_EQ(std::vector<unsigned char>(fwd[0].Msg.Data, fwd[0].Msg.Data + 8), in);
}

TEST_F(RBSCycle, WithoutUnknownRoutingAFrameOfOtherFlagsStays)
{
    start(GwBus, "RBS.0.CAN_If.1 = LoopB\nRBS.0.GwRoute:\n\t0x123 IDE 0 BRS LoopA\n", "CANFD");
    deliver(0x123, {1}, false, false, false); // standard: not the route's frame
    cycle();
    cycle();
    EXPECT_EQ(withId(SeenA, 0x123).size(), 1u) << "only the frame delivered";
    EXPECT_TRUE(withId(SeenA, 0x123, 1).empty()) << "nothing routed";
}

TEST_F(RBSCycle, AnECUInStateOneIsNeitherMappedNorSent)
{
    start(EngineBus, std::string(EngineMaps) + "RBS.0.SupportECUDeactivation = 1\n");
    tRBS *r = RBS_GetHandle(0);
    tRBS_Sig *speed = frameSignal(r, "Engine", "Speed");
    ASSERT_EQ(RBS_SetECUState(0, "Eng", 1), 0);
    CarV = 20;
    for (int i = 0; i < 25; ++i) cycle();
    EXPECT_TRUE(withId(SeenB, 0x123).empty());
    double v = -1;
    RBS_SigGet_Double(&v, &speed->Value->Value, speed->Value->Type);
    EXPECT_EQ(v, 0) << "not mapped";
    ASSERT_EQ(RBS_SetECUState(0, "Eng", 2), 0);
    for (int i = 0; i < 10; ++i) cycle();
    EXPECT_EQ(withId(SeenB, 0x123).size(), 1u);
    RBS_SigGet_Double(&v, &speed->Value->Value, speed->Value->Type);
    EXPECT_NEAR(v, 72.0, 1e-9);
}

TEST_F(RBSCycle, AStoppedInstanceNeitherReceivesNorSendsAndStartsOnRequest)
{
    start(EngineBus, EngineMaps);
    ASSERT_EQ(RBS_SetRBSState(0, RBS_StateStopped), 0);
    unsigned char d[8] = {0, 0, 0x2C, 0x01, 0, 0, 0, 0};
    d[0] = static_cast<unsigned char>(p1Crc(d, 8, 0x200));
    deliver(0x200, std::vector<unsigned char>(d, d + 8));
    for (int i = 0; i < 12; ++i) cycle();
    EXPECT_TRUE(withId(SeenB, 0x123).empty());
    EXPECT_EQ(UserBrake, -1);
    ASSERT_EQ(RBS_SetRBSState(0, RBS_StateRunning), 0);
    cycle(); // starts the bus
    deliver(0x200, std::vector<unsigned char>(d, d + 8));
    cycle();
    EXPECT_DOUBLE_EQ(UserBrake, 30.0) << "received and mapped in the cycle of reception";
}

// A test run started after the instance ran a while (its counter and CRC stepped, a Brake
// received): nothing goes out while the run's start builds the models, and from the run's
// simulation start on the Engine frames are, cycle for cycle and byte for byte, those the fresh
// instance sent from its first cycle, the received signal back at its initial value; so again
// at the next run, whose instance the user had stopped and whose Engine user code had given
// another cycle time, running again at the configured cycle time.
TEST_F(RBSCycle, ATestRunFindsTheInstanceAsNewAndItsStartSendsNothing)
{
    struct tRestore {
        int State = SimCore.State;
        uint32_t StartNo = SimCore.StartNo;
        ~tRestore()
        {
            SimCore.State = State;
            SimCore.StartNo = StartNo;
        }
    } restore;
    SimCore.State = SCState_Idle;
    start(EngineBus, EngineMaps);
    auto speedAt = [](int k) { return 10.0 + 0.37 * k; };
    struct tFrame {
        unsigned Cycle;
        std::vector<unsigned char> Bytes;
    };
    // Engine as sent (seen by LoopB one cycle later) from cycle `from` on, by cycle since from.
    auto engineFrom = [&](unsigned from) {
        std::vector<tFrame> out;
        for (const tSeen &s : withId(SeenB, 0x123, from + 1))
            out.push_back({s.Cycle - 1 - from, std::vector<unsigned char>(s.Msg.Data, s.Msg.Data + 8)});
        return out;
    };
    for (int k = 0; k < 33; ++k) {
        CarV = speedAt(k);
        cycle();
    }
    const std::vector<tFrame> fresh = engineFrom(0);
    ASSERT_EQ(fresh.size(), 4u) << "cycles 0, 10, 20, 30";
    unsigned char d[8] = {0, 0x00, 0x2C, 0x01, 0, 0, 0, 0}; // 30 bar
    d[0] = static_cast<unsigned char>(p1Crc(d, 8, 0x200));
    for (int k = 0; k < 11; ++k) {
        CarV = 99;
        if (k == 3) deliver(0x200, std::vector<unsigned char>(d, d + 8));
        cycle();
    }
    tRBS *r = RBS_GetHandle(0);
    tRBS_Sig *pressure = frameSignal(r, "Brake", "Pressure");
    double p = 0;
    RBS_SigGet_Double(&p, &pressure->Value->Value, pressure->Value->Type);
    ASSERT_DOUBLE_EQ(p, 30.0);

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        if (run == 1) {
            ASSERT_EQ(RBS_SetRBSState(0, RBS_StateStopped), 0);
            RBS_SetCycleTime(r, r->TxFrames[0], 20000); // user code: 20 ms
            cycle();
        }
        ++SimCore.StartNo;
        const size_t before = withId(SeenB, 0x123).size();
        // A start of more cycles than a frame's period.
        for (int k = 0; k < 12; ++k) {
            SimCore.State = k == 0 ? SCState_Start : k < 11 ? SCState_StartWait : SCState_StartWaitAnim;
            CarV = 55;
            cycle();
        }
        cycle(); // what the last cycle of the start sent would be seen here
        EXPECT_EQ(withId(SeenB, 0x123).size(), before) << "sent while the run's start built the models";
        SimCore.State = SCState_StartSim;
        const unsigned from = Cycle;
        for (int k = 0; k < 33; ++k) {
            CarV = speedAt(k);
            cycle();
            SimCore.State = SCState_Simulate;
        }
        const std::vector<tFrame> again = engineFrom(from);
        ASSERT_EQ(again.size(), fresh.size());
        for (size_t i = 0; i < fresh.size(); ++i) {
            EXPECT_EQ(again[i].Cycle, fresh[i].Cycle) << "frame " << i;
            EXPECT_EQ(again[i].Bytes, fresh[i].Bytes) << "frame " << i << ": counter, CRC and speed";
        }
        RBS_SigGet_Double(&p, &pressure->Value->Value, pressure->Value->Type);
        EXPECT_EQ(p, 0) << "the received signal at its initial value";
        EXPECT_EQ(r->ReqState, RBS_StateRunning);
        SimCore.State = SCState_Idle;
        for (int k = 0; k < 7; ++k) cycle(); // the idle cycles between the runs, the bus sending
    }
}

TEST_F(RBSCycle, BadInputIsNamed)
{
    // An interface alias that names none (the interfaces are read: refused at once, naming
    // key and file), a CAN hook that is not registered.
    const std::string cfg = bus(std::string(EngineBus) + "CAN_If.0.Config.Prefix.Config.RxHook = NoSuchHook\n");
    ASSERT_NE(read("RBS.0.BusType = CAN\nRBS.0.ConfigFile = " + cfg + "\nRBS.0.CAN_If.0 = NoSuchIf\n"), 0);
    EXPECT_TRUE(reported("RBS 0: Cannot find CAN Interface 'NoSuchIf' (key 'RBS.0.CAN_If.0', file '" +
                         (Dir / "RBSParameters").string() + "') among the 2 CAN interfaces"))
        << (Reports.empty() ? "" : Reports.front());
    Reports.clear();
    ASSERT_EQ(read("RBS.0.BusType = CAN\nRBS.0.ConfigFile = " + cfg + "\nRBS.0.CAN_If.0 = LoopA\n",
                   "RBSParameters.1"),
              0);
    EXPECT_TRUE(reported("RBS 0: Hook function NoSuchHook not registered"));
    // A job that cannot be made: the instance goes on in the main loop.
    Reports.clear();
    ASSERT_EQ(read("RBS.0.BusType = CAN\nRBS.0.ConfigFile = " + bus(EngineBus) +
                   "\nRBS.0.CAN_If.0 = LoopA\nRBS.0.Parallelization = 1\n"
                   "RBS.0.Parallelization.Sampling.DeltaT = 1e-13\n",
                   "RBSParameters.2"),
              0);
    EXPECT_TRUE(reported("RBS 0: Failed to initialize parallelization"));

    EXPECT_EQ(RBSJob_IsEnabled(RBS_GetHandle(0)), 0);
}

// A job counts its cycles on from the core's cycle count at its creation, and each of its
// cycles receives first: made at 9, its first cycle is 10, Engine's slot.
void jobFromCycle9(unsigned &cycle)
{
    cycle = 9;
    SimCore.CycleCount = 9;
}

TEST_F(RBSCycle, AJobWorksOnCopiesExchangedWhileItRests)
{
    jobFromCycle9(Cycle);
    start(EngineBus, std::string(EngineMaps) +
                         "RBS.0.Prefix = Body\nRBS.0.Parallelization = 1\nRBS.0.Parallelization.Timeout = -1\n");
    tRBS *r = RBS_GetHandle(0);
    ASSERT_EQ(RBSJob_IsEnabled(r), 1);
    ASSERT_NE(RBSJob_Get(r), nullptr);
    EXPECT_STREQ(RBSJob_Get(r)->name, "RBS.Body");
    unsigned char d[8] = {0, 0, 0x2C, 0x01, 0, 0, 0, 0};
    d[0] = static_cast<unsigned char>(p1Crc(d, 8, 0x200));
    deliver(0x200, std::vector<unsigned char>(d, d + 8));
    CarV = 10;
    cycle(); // the job's first cycle (10) runs: it receives Brake into its copy, sends Engine
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(UserBrake, -1) << "the dictionary's variable untouched while the job runs";
    CarV = 20; // the model's value of this cycle: the job sees it only at the next exchange
    cycle();   // exchange: the job's received value out, the model's value in
    EXPECT_DOUBLE_EQ(UserBrake, 30.0);
    for (int i = 0; i < 12; ++i) cycle();
    RBSJob_Destroy(r); // waits for a running cycle
    std::vector<tSeen> eng = withId(SeenB, 0x123);
    ASSERT_GE(eng.size(), 1u);
    const unsigned raw = eng[0].Msg.Data[2] | eng[0].Msg.Data[3] << 8;
    EXPECT_NEAR(raw * 0.01, 10 * 3.6, 0.005) << "the first job cycle sent from the copy taken before it ran";
}

// A gate in the job's thread: a hook of the instance that holds its cycle until the test lets
// it go (at most five seconds, so that a fault cannot hang the run).
std::atomic<bool> GateShut{false}, GateEntered{false};

void gate(unsigned)
{
    if (!GateShut.load()) return;
    GateEntered = true;
    for (int i = 0; i < 5000 && GateShut.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool waitEntered()
{
    for (int i = 0; i < 5000 && !GateEntered.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return GateEntered.load();
}

class RBSJobGate : public RBSCycle {
  protected:
    void SetUp() override
    {
        GateShut = false;
        GateEntered = false;
        RBSCycle::SetUp();
    }
    void TearDown() override
    {
        GateShut = false;
        RBSCycle::TearDown();
    }
    static double entryValue(const char *name)
    {
        tDDictEntry *e = name != nullptr ? DDictGetEntry(name) : nullptr;
        return e != nullptr && e->Var != nullptr ? e->GetFunc(e->Var) : NAN;
    }
};

TEST_F(RBSJobGate, TheInstancesOwnQuantitiesShowTheJobsValuesOnlyAfterItsCycle)
{
    jobFromCycle9(Cycle);
    start(EngineBus, std::string(EngineMaps) +
                         "RBS.0.Prefix = Body\nRBS.0.Parallelization = 1\nRBS.0.Parallelization.Timeout = -1\n");
    tRBS *r = RBS_GetHandle(0);
    ASSERT_EQ(RBSJob_IsEnabled(r), 1);
    tRBS_Sig *pressure = frameSignal(r, "Brake", "Pressure");
    tRBS_Sig *speed = frameSignal(r, "Engine", "Speed");
    ASSERT_TRUE(pressure != nullptr && speed != nullptr && pressure->QName != nullptr && speed->QName != nullptr);
    tDDictEntry *pe = DDictGetEntry(pressure->QName);
    ASSERT_NE(pe, nullptr);
    EXPECT_NE(pe->Var, static_cast<void *>(&pressure->Value->Value)) << "the dictionary has a variable of its own";
    EXPECT_EQ(entryValue(pressure->QName), 0.0);

    CarV = 10;
    cycle(); // the job's first cycle: Engine encoded from Car.v = 10
    ASSERT_EQ(RBSJob_Quiesce(r), 1); // the hook is set while the job rests
    r->In_End = gate;
    GateShut = true;
    unsigned char d[8] = {0, 0, 0x2C, 0x01, 0, 0, 0, 0}; // 300 raw: 30 bar
    d[0] = static_cast<unsigned char>(p1Crc(d, 8, 0x200));
    deliver(0x200, std::vector<unsigned char>(d, d + 8));
    cycle(); // exchange, then the job's second cycle: it decodes Brake and stops in the gate
    ASSERT_TRUE(waitEntered());
    // Mid-cycle: the job has its values, the models and the plots do not yet.
    EXPECT_DOUBLE_EQ(pressure->Value->Value.d, 30.0);
    EXPECT_EQ(entryValue(pressure->QName), 0.0) << "no early value of the received signal";
    EXPECT_EQ(UserBrake, -1) << "no early value of the mapped quantity";
    EXPECT_NEAR(entryValue(speed->QName), 36.0, 0.005) << "the sent signal of the cycle before";
    CarV = 20; // a model writes the mapped quantity while the job runs
    GateShut = false;
    cycle(); // exchange: the received values out, Car.v = 20 in
    EXPECT_DOUBLE_EQ(entryValue(pressure->QName), 30.0) << "the plotted quantity moves";
    EXPECT_DOUBLE_EQ(UserBrake, 30.0);
    for (int i = 0; i < 12; ++i) cycle(); // Engine's next slot, mapped from Car.v = 20
    EXPECT_NEAR(entryValue(speed->QName), 72.0, 0.005);
    // A quantity the user writes reaches the job at the exchange: the frame's cycle time.
    tRBS_Frame *eng = r->TxFrames[0];
    ASSERT_NE(eng->QNameCT, nullptr);
    tDDictEntry *ct = DDictGetEntry(eng->QNameCT);
    ASSERT_NE(ct, nullptr);
    EXPECT_EQ(entryValue(eng->QNameCT), 10.0);
    *static_cast<int *>(ct->Var) = 20;
    ASSERT_EQ(RBSJob_Quiesce(r), 1);
    EXPECT_EQ(eng->CycleTime, 10) << "not before the exchange";
    cycle();
    ASSERT_EQ(RBSJob_Quiesce(r), 1);
    EXPECT_EQ(eng->CycleTime, 20);
    RBSJob_Destroy(r);
    std::vector<tSeen> sent = withId(SeenB, 0x123);
    ASSERT_GE(sent.size(), 1u);
    const unsigned raw = sent[0].Msg.Data[2] | sent[0].Msg.Data[3] << 8;
    EXPECT_NEAR(raw * 0.01, 36.0, 0.005) << "the first frame from the copy taken before the model wrote 20";
}

TEST_F(RBSJobGate, ATriggerConditionIsTakenWhenTheJobIsContinued)
{
    start(R"(PDUMode = 1
TxFrame.0 = F 0x10 0 8 0 0 Eng
TxFrame.0.TxMode = Cyclic 10000
TxFrame.0.PDUs:
	P 0 LSB
PDU.P = 8
PDU.P.Signals:
	A 8 0 LSB "" UINT8 IDENTICAL
)",
          "RBS.0.TxMap.Eng:\n\tP Trigger RisingEdge Trig.Q > 0.5\n"
          "RBS.0.Parallelization = 1\nRBS.0.Parallelization.Timeout = -1\n",
          "CAN", true);
    tRBS *r = RBS_GetHandle(0);
    ASSERT_EQ(RBSJob_IsEnabled(r), 1);
    tRBS_PDU *p = pdu("Eng", "P");
    ASSERT_TRUE(p != nullptr && p->Trigger != nullptr && p->Trigger->Compiled != nullptr);
    ASSERT_NE(p->Trigger->QNameTrig, nullptr);
    TrigQ = 0;
    for (int i = 0; i < 3; ++i) cycle();
    ASSERT_EQ(RBSJob_Quiesce(r), 1);
    r->OutMap = gate; // the job's mapping, after its receiving, evaluates the trigger
    GateShut = true;
    cycle();
    ASSERT_TRUE(waitEntered());
    TrigQ = 1; // a model writes the condition's quantity while the job runs
    GateShut = false;
    ASSERT_EQ(RBSJob_Quiesce(r), 1);
    EXPECT_EQ(p->Trigger->Value, 0) << "the job saw the condition as it was when continued";
    EXPECT_EQ(p->Trigger->Pending, 0);
    cycle();
    ASSERT_EQ(RBSJob_Quiesce(r), 1);
    EXPECT_EQ(p->Trigger->Value, 1) << "the edge one cycle later";
    EXPECT_EQ(p->Trigger->Pending, 1) << "pending until the frame's slot";
    EXPECT_EQ(entryValue(p->Trigger->QNameTrig), 0.0) << "the plotted flag before the exchange";
    cycle();
    EXPECT_EQ(entryValue(p->Trigger->QNameTrig), 1.0) << "and after it";
}

TEST_F(RBSJobGate, StopWaitsForTheJobsCycle)
{
    start(EngineBus, std::string(EngineMaps) + "RBS.0.Parallelization = 1\nRBS.0.Parallelization.Timeout = -1\n");
    tRBS *r = RBS_GetHandle(0);
    ASSERT_EQ(RBSJob_IsEnabled(r), 1);
    cycle();
    ASSERT_EQ(RBSJob_Quiesce(r), 1);
    r->In_End = gate;
    GateShut = true;
    cycle();
    ASSERT_TRUE(waitEntered());
    std::atomic<bool> stopped{false};
    std::atomic<int> stateSeen{-1};
    std::thread mainLoop([&] {
        EXPECT_EQ(RBS_Stop(), 0);
        stopped = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(stopped.load()) << "the stop waits while the job is mid-cycle";
    stateSeen = r->RunState;
    GateShut = false;
    mainLoop.join();
    EXPECT_EQ(stateSeen.load(), RBS_StateRunning) << "the instance untouched until the job's cycle ended";
    EXPECT_EQ(r->RunState, RBS_StateStopped);
    const size_t before = withId(SeenB, 0x123).size();
    for (int i = 0; i < 25; ++i) cycle();
    EXPECT_EQ(withId(SeenB, 0x123).size(), before) << "a stopped instance in its job sends nothing";
    ASSERT_EQ(RBS_Start(), 0);
    for (int i = 0; i < 25; ++i) cycle();
    EXPECT_GT(withId(SeenB, 0x123).size(), before) << "and sends again once started";
}

// What is set or received before a cycle is in that cycle's frame, in the main loop and in a
// job alike: A from a quantity of the models through its map line, D from its own quantity
// written by the user, C through a map line bound to the instance's own quantity of the
// received R, and B from R through a receive line bound to B's own quantity. By hand for a few
// cycles: Car.v = 100 + k, D = 200 + k, R = 300 + k in cycle k.
class RBSSameCycle : public RBSCycle {
  protected:
    void run(bool job);
};

void RBSSameCycle::run(bool job)
{
    start(R"(PDUMode = 0
TxFrame.0 = Out 0x300 0 8 0 0 Eng
TxFrame.0.TxMode = Cyclic 1000
TxFrame.0.Signals:
	A 16 0 LSB "" UINT16 IDENTICAL
	B 16 16 LSB "" UINT16 IDENTICAL
	C 16 32 LSB "" UINT16 IDENTICAL
	D 16 48 LSB "" UINT16 IDENTICAL
RxFrame.0 = In 0x301 0 8 0 0 Brk
RxFrame.0.Signals:
	R 16 0 LSB "" UINT16 IDENTICAL
)",
          std::string("RBS.0.Prefix = Body\nRBS.0.TxMap:\n\tOut.A Car.v\n\tOut.C Body.In.R\n"
                      "RBS.0.RxMap:\n\tIn.R Body.Out.B\n") +
              (job ? "RBS.0.Parallelization = 1\nRBS.0.Parallelization.Timeout = -1\n" : ""));
    tRBS *r = RBS_GetHandle(0);
    ASSERT_EQ(RBSJob_IsEnabled(r), job ? 1 : 0);
    ASSERT_STREQ(frameSignal(r, "In", "R")->QName, "Body.In.R");
    tDDictEntry *d = DDictGetEntry("Body.Out.D");
    ASSERT_TRUE(d != nullptr && d->Var != nullptr);
    EXPECT_TRUE(Reports.empty()) << Reports.front();
    const int n = 6;
    for (int k = 0; k < n; ++k) {
        CarV = 100 + k;
        d->SetFunc(200 + k, d->Var);
        const unsigned rv = 300 + k;
        deliver(0x301, {static_cast<unsigned char>(rv & 0xFF), static_cast<unsigned char>(rv >> 8), 0, 0, 0, 0, 0, 0});
        cycle();
        if (job) {
            ASSERT_EQ(RBSJob_Quiesce(r), 1); // the job's cycle k ended
        }
    }
    cycle(); // the last frame seen
    if (job) RBSJob_Destroy(r);
    const std::vector<tSeen> out = withId(SeenB, 0x300);
    ASSERT_GE(out.size(), static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        const unsigned char *m = out[k].Msg.Data;
        auto at = [&](int byte) { return m[byte] | m[byte + 1] << 8; };
        EXPECT_EQ(at(0), 100 + k) << "A, frame " << k;
        EXPECT_EQ(at(6), 200 + k) << "D, frame " << k;
        EXPECT_EQ(at(4), 300 + k) << "C, frame " << k;
        EXPECT_EQ(at(2), 300 + k) << "B, frame " << k;
    }
}

TEST_F(RBSSameCycle, WhatIsSetBeforeACycleIsInItsFrameInTheMainLoop)
{
    run(false);
}

TEST_F(RBSSameCycle, WhatIsSetBeforeACycleIsInItsFrameInAJob)
{
    run(true);
}

TEST_F(RBSCycle, ACycleAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is replaced by another tool";
    start(EngineBus, EngineMaps);
    for (int i = 0; i < 30; ++i) cycle(); // the layer's and the instance's first cycles
    unsigned char d[8] = {0, 0, 0x2C, 0x01, 0, 0, 0, 0};
    d[0] = static_cast<unsigned char>(p1Crc(d, 8, 0x200));
    TestAllocs = 0;
    for (int i = 0; i < 40; ++i) {
        CarV = i; // Engine mapped, encoded and sent every tenth cycle
        deliver(0x200, std::vector<unsigned char>(d, d + 8));
        cycle(true); // the layer's own cycle is not counted: the instance's is
    }
    EXPECT_EQ(TestAllocs.load(), 0);
    EXPECT_DOUBLE_EQ(UserBrake, 30.0) << "the frames were received and mapped";
}

} // namespace
