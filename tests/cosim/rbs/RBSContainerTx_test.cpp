// Container PDUs on the bus: the example's EngExt (0x124) as it goes out on the CAN layer's
// loopback driver, its contained PDUs found by the container layout's rules (short headers: a
// 24-bit identifier and an 8-bit length, little-endian, a zero identifier ending them) and their
// contents by the signals' bit layout, read here from the bytes; and the warning of a container
// none of whose PDUs can ever be due, which never goes out.
#include "cosim/rbs/RBS_Internal.h"

#include "tests/common/ParamName_TestUtil.h"
#include "tests/cosim/rbs/RBSCycle_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// One contained PDU as the layout gives it: its header identifier and its bytes.
struct tContained {
    uint32_t Id;
    std::vector<unsigned char> Data;
};

// The contained PDUs of a container payload with short headers, walked by the layout's rules.
std::vector<tContained> walkShortHeaders(const unsigned char *d, size_t len)
{
    std::vector<tContained> out;
    for (size_t at = 0; at + 4 <= len;) {
        const uint32_t id = d[at] | d[at + 1] << 8 | d[at + 2] << 16;
        const size_t n = d[at + 3];
        if (id == 0) break;
        at += 4;
        if (at + n > len) break;
        out.push_back({id, std::vector<unsigned char>(d + at, d + at + n)});
        at += n;
    }
    return out;
}

class RBSContainerTx : public RBSCycle {
  protected:
    double Gas = 0, Rotv = 100, User = 0;
};

TEST_F(RBSContainerTx, TheExamplesEngExtGoesOutEvery100msCarryingP2AndP3)
{
    ASSERT_NE(DDefDouble(nullptr, "DM.Gas", "", &Gas, DDictPlace_None), nullptr);
    ASSERT_NE(DDefDouble(nullptr, "PT.Engine.rotv", "rad/s", &Rotv, DDictPlace_None), nullptr);
    ASSERT_NE(DDefDouble(nullptr, "UserOut_00", "", &User, DDictPlace_None), nullptr);
    const std::string cfg = VTX_SOURCE_DIR "/examples/Project/Data/Config/";
    const std::string bus = file("ExampleBus.dbc.cfg", slurp(cfg + "ExampleBus.dbc.cfg"));
    std::string par = slurp(cfg + "RBSParameters");
    for (const auto &[from, to] : {std::pair<std::string, std::string>{"RBS.0.ConfigFile = ExampleBus.dbc.cfg",
                                                                       "RBS.0.ConfigFile = " + bus},
                                   {"RBS.0.CAN_If.0 = CAN_A M1 0 0", "RBS.0.CAN_If.0 = LoopA M1 0 0"},
                                   {"RBS.0.ExportVarInfo = 1", "RBS.0.ExportVarInfo = 0"}}) {
        const size_t at = par.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        par.replace(at, from.size(), to);
    }
    InfoDelete(Ecu);
    Ecu = InfoNew();
    InfoSetStr(Ecu, "RBSParameters", file("RBSParameters", par).c_str());
    ASSERT_EQ(RBS_Param_Get(Ecu, nullptr), 0);
    ASSERT_EQ(RBS_Init(), 0);
    ASSERT_EQ(RBS_DeclQuants(), 0);
    ASSERT_EQ(RBS_MapQuants(), 0);
    ASSERT_EQ(RBS_Start(), 0);
    CANIf_Start("LoopA");
    CANIf_Start("LoopB");
    ASSERT_GE(CANIf_AddCallbackFD(CANIf_GetIfNum("LoopB"), recordB, nullptr), 0);
    EXPECT_TRUE(Reports.empty()) << Reports.front();

    // The engine speed changes in every cycle: each P2 carries that of a cycle since the last.
    std::vector<double> rotv;
    for (int k = 0; k < 1000; ++k) {
        Rotv = 100 + 0.37 * k;
        rotv.push_back(Rotv);
        cycle();
    }
    const std::vector<tSeen> ext = withId(SeenB, 0x124);
    ASSERT_GE(ext.size(), 9u) << "EngExt every 100 ms of 1 s";
    EXPECT_LE(ext.size(), 10u);
    for (size_t i = 0; i < ext.size(); ++i) {
        SCOPED_TRACE("EngExt " + std::to_string(i) + " of cycle " + std::to_string(ext[i].Cycle));
        if (i > 0) {
            EXPECT_EQ(ext[i].Cycle - ext[i - 1].Cycle, 100u);
        }
        const tCANFD_Msg &m = ext[i].Msg;
        EXPECT_TRUE(m.FDF) << "a CAN FD frame";
        ASSERT_EQ(CAN_DLC2Len(m.DLC), 16u);
        const std::vector<tContained> pdus = walkShortHeaders(m.Data, 16);
        ASSERT_EQ(pdus.size(), 2u);
        EXPECT_EQ(pdus[0].Id, 0x201u) << "P2";
        EXPECT_EQ(pdus[1].Id, 0x202u) << "P3";
        ASSERT_EQ(pdus[0].Data.size(), 4u);
        ASSERT_EQ(pdus[1].Data.size(), 4u);
        // P2.Rpm: 16 bits from bit 0, 0.25 rpm a step, PT.Engine.rotv x 9.549 of a cycle since the
        // last EngExt (mapped when the container filled).
        const double rpm = (pdus[0].Data[0] | pdus[0].Data[1] << 8) * 0.25;
        bool found = false;
        for (unsigned c = ext[i].Cycle >= 100 ? ext[i].Cycle - 100 : 0; c <= ext[i].Cycle && !found; ++c)
            found = std::fabs(rpm - std::round(rotv[c] * 9.549 / 0.25) * 0.25) < 1e-9;
        EXPECT_TRUE(found) << rpm << " rpm";
        // P3: the multiplexer Mode (8 bits from bit 0) 0 selects OilTemp (8 bits from bit 8, raw
        // - 40 degC), both at their initial raw values 0.
        EXPECT_EQ(pdus[1].Data[0], 0) << "Mode";
        EXPECT_EQ(pdus[1].Data[1] - 40, -40) << "OilTemp";
    }
    EXPECT_NEAR(dictValue("CAN.0.Eng.P2.Rpm"), std::round(rotv.back() * 9.549 / 0.25) * 0.25, 0.37 * 9.549 * 100)
        << "the quantity follows the engine speed";
    EXPECT_GT(dictValue("CAN.0.Eng.P2.Rpm"), 0);
    EXPECT_EQ(dictValue("CAN.0.Eng.P2.CycleTime"), 100000) << "us";
    EXPECT_EQ(dictValue("CAN.0.Eng.P3.CycleTime"), 100000) << "us";
}

// A container on its own bus, its two contained PDUs P2 and P3 with the TxMode lines (or none) of
// a row, and the map lines of the row.
std::string containerBus(const char *txP2, const char *txP3, bool withPDUs = true)
{
    std::string b = R"(PDUMode = 1
TxFrame.0 = Ext 0x124 0 16 1 0 Eng
TxFrame.0.TxMode = Cyclic 100000
TxFrame.0.PDUs:
	C1 0 LSB
PDU.C1 = 16
PDU.C1.Container = 0 0 1 0 0
)";
    if (!withPDUs) return b;
    return b + "PDU.C1.ContainedPdus:\n\tP2 4 0x201 0 0 0\n\tP3 4 0x202 0 0 0\nPDU.P2 = 4\n" + txP2 +
           "PDU.P2.Signals:\n\tA 16 0 LSB \"\" UINT16 IDENTICAL\nPDU.P3 = 4\n" + txP3 +
           "PDU.P3.Signals:\n\tB 8 0 LSB \"\" UINT8 IDENTICAL\n";
}

struct tRow {
    const char *What, *P2, *P3, *Maps;
    bool PDUs;
    const char *Warning; // what the one warning says after "RBS 0: Container PDU 'C1' of frame 'Ext'"; none
};

void PrintTo(const tRow &r, std::ostream *os)
{
    *os << r.What;
}

const tRow Rows[] = {
    {"no TxMode in either (the example's EngExt as it was)", "", "", "", true,
     " never goes out: none of its PDUs (P2, P3) can ever be due: none has a cyclic TxMode or a trigger"},
    {"events only", "PDU.P2.TxMode = OnEvent\n", "PDU.P3.TxMode = OnEvent 100000\n", "", true,
     " never goes out: none of its PDUs (P2, P3) can ever be due: none has a cyclic TxMode or a trigger"},
    {"no PDU at all", "", "", "", false, " never goes out: it holds no PDU"},
    {"one of them cyclic", "", "PDU.P3.TxMode = Cyclic 100000\n", "", true, nullptr},
    {"one of them on a trigger", "", "", "RBS.0.TxMap.Eng:\n\tP2 Trigger LevelHigh Trig.Q > 0.5\n", true, nullptr},
};

class RBSContainerDue : public RBSCycle, public ::testing::WithParamInterface<tRow> {};

TEST_P(RBSContainerDue, AContainerNoneOfWhosePDUsCanEverBeDueIsWarnedOfNamingKeyAndFile)
{
    const tRow &r = GetParam();
    handLogLines();
    TrigQ = 1;
    ASSERT_NO_FATAL_FAILURE(start(containerBus(r.P2, r.P3, r.PDUs), r.Maps, "CANFD", true));
    const std::string file = RBS_GetHandle(0)->ConfigFile;
    std::string all;
    for (const std::string &p : Problems) all += p + "\n";
    if (r.Warning != nullptr) {
        ASSERT_EQ(Problems.size(), 1u) << all;
        EXPECT_EQ(Problems[0], std::string("1: RBS 0: Container PDU 'C1' of frame 'Ext'") + r.Warning +
                                   ", key 'PDU.C1.ContainedPdus', file '" + file + "'");
    } else {
        EXPECT_TRUE(Problems.empty()) << all;
    }
    for (int k = 0; k < 250; ++k) cycle();
    EXPECT_EQ(withId(SeenB, 0x124).empty(), r.Warning != nullptr) << "it goes out unless warned of";
    countErrors();
}

INSTANTIATE_TEST_SUITE_P(Rows, RBSContainerDue, ::testing::ValuesIn(Rows), vtxtest::NameBy<&tRow::What>{});

} // namespace
