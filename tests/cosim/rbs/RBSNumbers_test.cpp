// One number grammar in every reader of the rest bus: a number text of a line's field or a key's
// value means what the parameter access layer reads (iTextWhole, iTextNumber: "0x1F", "2e4",
// "40.0" are whole numbers), and one that is none as a whole ("20000abc") is refused naming its
// key and file, never read as its leading digits. Each row is a copy of the example project's
// files (or of a small gateway bus) with one text placed at one key: read, started and probed
// for the number it gave, or searched for the refusal. And a refused line is named once, what
// depended on it said once, naming that line.
#include "cosim/rbs/RBS_Internal.h"
#include "cosim/rbs/RBS_SecOC.h"

#include "core/dict/DataDict.h"
#include "tests/common/ParamName_TestUtil.h"
#include "tests/cosim/rbs/RBS_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum tBus { Example, ExampleSecOC, Gateway };

struct tRow {
    const char *Reader;    // what reads the text
    tBus Bus;
    bool InBus;            // the text is in the bus description, else in the RBS parameters
    const char *From, *To; // the first From becomes To, its @ the text
    const char *Text;
    const char *Key;       // where the text stands, named by a refusal
    double Expect;         // the number read; NAN: the text is refused
    double (*Probe)(tRBS *);
    const char *Says = nullptr; // what the refusal says of the text, when a row asks for it
};

// A gateway bus in frame mode: one frame forwarded from the first interface to the second, one
// sent on the second; its routing table and a map line by the identifier's ending.
const char *const GatewayBus = R"(PDUMode = 0
GatewayMode = 1
Frame.0 = Fwd 0x300 0 8 0 0 Gw
Frame.0.RecvIf = 0
Frame.0.SendIf = 1
Frame.0.Signals:
	A 8 0 LSB "" UINT8 IDENTICAL
Frame.1 = Out 0x301 0 8 0 0 Gw
Frame.1.SendIf = 1
Frame.1.TxMode = Cyclic 10000
Frame.1.Signals:
	B 8 0 LSB "" UINT8 IDENTICAL
)";
const char *const GatewayParameters = R"(RBS.0.BusType = CAN
RBS.0.ConfigFile = GatewayBus.dbc.cfg
RBS.0.DictDefPrefixECU = 0
RBS.0.DictDefPrefixFrameId = 1
RBS.0.CAN_If.0 = CAN_A M0 0 0
RBS.0.CAN_If.1 = CAN_B M0 1 0
RBS.0.TxMap:
	Out.B Const 1
RBS.0.GwRoute:
	0x400 0 0 0 CAN_A CAN_B
)";

// ---- probes ----

std::vector<uint64_t> EngineSent; // the cycles Engine went out in

int recordEngine(tRBS_Frame *f)
{
    if (f->Name != nullptr && strcmp(f->Name, "Engine") == 0) EngineSent.push_back(SimCore.CycleCount);
    return 0;
}

// 100 cycles of 1 ms of the instance, each frame it sends handed to send.
void run100(tRBS *r, int (*send)(tRBS_Frame *))
{
    r->Frame_Tx = send;
    for (unsigned c = 0; c < 100; ++c) {
        SimCore.CycleCount = c;
        RBS_In(c);
        RBS_OutMap(c);
        RBS_Out(c);
    }
}

// The time between two sends of Engine in ms, after 100 cycles of 1 ms.
double enginePeriod(tRBS *r)
{
    EngineSent.clear();
    run100(r, recordEngine);
    return EngineSent.size() >= 3 ? double(EngineSent[2] - EngineSent[1]) : NAN;
}

tRBS_Frame *txFrame(tRBS *r, const char *name)
{
    for (int i = 0; i < r->nTxFrames; ++i)
        if (strcmp(r->TxFrames[i]->Name, name) == 0) return r->TxFrames[i];
    return nullptr;
}

tRBS_PDU *pduOf(tRBS *r, const char *name)
{
    tRBS_PDU **p = RBS_FindPDUByName(r->ECUs, r->nECUs, "Eng", name, 0);
    tRBS_PDU *out = p != nullptr ? p[0] : nullptr;
    free(p);
    return out;
}

tRBS_Sig *signalOf(tRBS *r, const char *pdu, const char *name)
{
    const tRBS_PDU *p = pduOf(r, pdu);
    for (int i = 0; p != nullptr && i < p->nChildren; ++i) {
        auto *s = static_cast<tRBS_Sig *>(p->Children[i]);
        if (s != nullptr && s->Name != nullptr && strcmp(s->Name, name) == 0) return s;
    }
    return nullptr;
}

const tRBS_SigMap *txMap(tRBS *r, const char *signal)
{
    for (int i = 0; i < r->nTxMaps; ++i)
        if (strcmp(r->TxMaps[i]->SigName, signal) == 0) return r->TxMaps[i];
    return nullptr;
}

// A field of a record found, NAN when there is none.
template <class T, class M> double fieldOf(const T *p, M T::*m)
{
    return p != nullptr ? double(p->*m) : NAN;
}

double crcDataId(tRBS *r)
{
    const tRBS_SigMap *m = txMap(r, "Crc");
    return m != nullptr && m->Kind == RBS_MapE2E_P1 ? m->u.P1.DataID : NAN;
}
double j1850StartByte(tRBS *r)
{
    const tRBS_SigMap *m = txMap(r, "Crc");
    return m != nullptr && m->Kind == RBS_MapCRC ? m->u.CRC.Args[0] : NAN;
}
double interfaceNumber(tRBS *r)
{
    return r->CAN.nIf > 0 ? r->CAN.If[0].Slot : NAN;
}
double txHookSecondArgument(tRBS *r)
{
    return r->TxHook != nullptr && r->TxHookArgs.nArgs == 2 ? r->TxHookArgs.Args[1] : NAN;
}
double engSecDataId(tRBS *r)
{
    const tSecOCPDU *p = r->SecOC != nullptr ? SecOC_FindPDU(r->SecOC, "EngSec") : nullptr;
    return p != nullptr ? p->DataId : NAN;
}
double routeId(tRBS *r)
{
    return r->CAN.nGwRoutesCAN > 0 ? double(r->CAN.GwRoutesCAN[0].Id) : NAN;
}
double txMaps(tRBS *r)
{
    return r->nTxMaps;
}

int numHook(tRBS *, tRBS_Frame *, tRBS_HookArgs *)
{
    return 0;
}

const tRow Rows[] = {
    {"frame line: identifier", Example, true, "Engine 0x123 0 8 0 0 Eng", "Engine @ 0 8 0 0 Eng", "0x123z",
     "TxFrame.0", NAN, nullptr},
    {"frame line: bytes", Example, true, "Engine 0x123 0 8 0 0 Eng", "Engine 0x123 0 @ 0 0 Eng", "8abc", "TxFrame.0",
     NAN, nullptr},
    // (went out every 10 ms, its PDU's, as a cycle of 2 us)
    {"frame TxMode: cycle, the frame's period", Example, true, "TxFrame.0.TxMode = Cyclic 10000",
     "TxFrame.0.TxMode = Cyclic @", "2e4", "TxFrame.0.TxMode", 20, enginePeriod},
    {"frame TxMode: cycle", Example, true, "TxFrame.0.TxMode = Cyclic 10000", "TxFrame.0.TxMode = Cyclic @",
     "20000abc", "TxFrame.0.TxMode", NAN, nullptr},
    {"frame TxMode: offset", Example, true, "TxFrame.0.TxMode = Cyclic 10000", "TxFrame.0.TxMode = Cyclic 10000 0 0 @",
     "5e3", "TxFrame.0.TxMode", 5000, [](tRBS *r) { return fieldOf(txFrame(r, "Engine"), &tRBS_Frame::CycleOffset); }},
    {"PDU TxMode: cycle, the frame's period", Example, true, "PDU.P1.TxMode = Cyclic 10000", "PDU.P1.TxMode = Cyclic @",
     "2e4", "PDU.P1.TxMode", 20, enginePeriod},
    {"frame's PDU line: update bit", Example, true, "\tP1 0 LSB", "\tP1 0 LSB @", "6.3e1", "TxFrame.0.PDUs", 63,
     [](tRBS *r) { return fieldOf(pduOf(r, "P1"), &tRBS_PDU::UpdateBit); }},
    // (refused: no size of 0 to 65535 bytes)
    {"PDU key: bytes", Example, true, "PDU.P1 = 8", "PDU.P1 = @", "8.0", "PDU.P1", 8,
     [](tRBS *r) { return fieldOf(pduOf(r, "P1"), &tRBS_PDU::Length); }},
    {"PDU key: fill byte", Example, true, "PDU.P1 = 8", "PDU.P1 = 8 @", "0xFFz", "PDU.P1", NAN, nullptr},
    {"signal line: bits", Example, true, "Alive 4 8 LSB", "Alive @ 8 LSB", "4x", "PDU.P1.Signals", NAN, nullptr},
    // (no initial value, without a word)
    {"signal line: initial value", Example, true, "\"degC\" UINT8 LINEAR 130", "\"degC\" UINT8 LINEAR @", "130x",
     "PDU.P1.Signals", NAN, nullptr},
    {"signal line: update bit", Example, true, "BITFIELD IDENTICAL 0", "BITFIELD IDENTICAL 0 @", "6.0e1",
     "PDU.P1.Signals", 60, [](tRBS *r) { return fieldOf(signalOf(r, "P1", "Gear"), &tRBS_Sig::UpdateBit); }},
    {"coding line: factor", Example, true, "[0,65534] 0 0.01", "[0,65534] 0 @", "0.01x", "PDU.P1.Signal.2.Coding.",
     NAN, nullptr},
    // (no raw maximum, without a word)
    {"coding line: raw range", Example, true, "[0,65534] 0 0.01", "[0,@] 0 0.01", "65534x", "PDU.P1.Signal.2.Coding.",
     NAN, nullptr},
    {"coding line: TAB-NOINTP value", Example, true, "BITFIELD IDENTICAL 0\n",
     "BITFIELD IDENTICAL 0\n\tLvl 4 60 LSB \"\" UINT8 TAB-NOINTP\nPDU.P1.Signal.6.Coding.:\n\t@\n", "2.5x",
     "PDU.P1.Signal.6.Coding.", NAN, nullptr},
    {"InvalidValue", Example, true, "PDU.P1.Signal.4.InvalidValue = 0xFF", "PDU.P1.Signal.4.InvalidValue = @", "0xFFh",
     "PDU.P1.Signal.4.InvalidValue", NAN, nullptr},
    // (atoi: 0, the value of OilTemp, whose bits OilPress overlaps: left out)
    {"Multiplexed: value", Example, true, "PDU.P3.Signal.1.Multiplexed = Mode 1",
     "PDU.P3.Signal.1.Multiplexed = Mode @", "0x1", "PDU.P3.Signal.1.Multiplexed", 1,
     [](tRBS *r) { return fieldOf(signalOf(r, "P3", "OilPress"), &tRBS_Sig::MuxValue); }},
    {"Multiplexed: value", Example, true, "PDU.P3.Signal.1.Multiplexed = Mode 1",
     "PDU.P3.Signal.1.Multiplexed = Mode @", "1abc", "PDU.P3.Signal.1.Multiplexed", NAN, nullptr},
    {"multiplexer line: bits", Example, true, "PDU.P3.Multiplexer = Mode 8 0 LSB", "PDU.P3.Multiplexer = Mode @ 0 LSB",
     "8x", "PDU.P3.Multiplexer", NAN, nullptr},
    {"container key: value", Example, true, "PDU.C1.Container = 0 0 1 0 0", "PDU.C1.Container = 0 0 @ 0 0", "1x",
     "PDU.C1.Container", NAN, nullptr},
    {"contained PDU line: header identifier", Example, true, "\tP3 4 0x202 0 0 0 8", "\tP3 4 @ 0 0 0 8", "0x202x",
     "PDU.C1.ContainedPdus", NAN, nullptr},
    {"dynamic part line: start bit", Example, true, "# Brake:",
     "TxFrame.2 = Dyn 0x125 0 8 0 0 Eng\nTxFrame.2.PDUs:\n\tM 0 LSB\nPDU.M = 8\nPDU.M.Multiplexer = Sel 8 0 LSB\n"
     "PDU.M.PDUs:\n\tQ @ LSB None 1\nPDU.Q = 1\n# Brake:",
     "1.6e1", "PDU.M.PDUs", 16, [](tRBS *r) { return fieldOf(pduOf(r, "Q"), &tRBS_PDU::Position); }},
    // (0: not a number as a whole)
    {"map line: E2E data ID", Example, false, "P1.Crc E2E_P1 CRC 1C 0x123 8 0 x", "P1.Crc E2E_P1 CRC 1C @ 8 0 x",
     "2.91e2", "RBS.0.TxMap.Eng", 291, crcDataId},
    // (1, the default, and "2e0" taken for the quantity)
    {"map line: CRC start byte", Example, false, "P1.Crc E2E_P1 CRC 1C 0x123 8 0 x", "P1.Crc CRC J1850 @ 7", "2e0",
     "RBS.0.TxMap.Eng", 2, j1850StartByte},
    {"map line: Const value", Example, false, "P1.Gear Const 3", "P1.Gear Const @", "3x", "RBS.0.TxMap.Eng", NAN,
     nullptr},
    // (sscanf's %d: 0, then the entry and every one behind it dropped without a word)
    {"CAN interface entry: interface number", Example, false, "RBS.0.CAN_If.0 = CAN_A M1 0 0",
     "RBS.0.CAN_If.0 = CAN_A M1 @ 0", "0x1", "RBS.0.CAN_If.0", 1, interfaceNumber},
    {"CAN interface entry: interface number", Example, false, "RBS.0.CAN_If.0 = CAN_A M1 0 0",
     "RBS.0.CAN_If.0 = CAN_A M1 @ 0", "1x", "RBS.0.CAN_If.0", NAN, nullptr},
    {"hook text: argument", Example, false, "RBS.0.ExportVarInfo = 1",
     "RBS.0.ExportVarInfo = 1\nRBS.0.TxHook = NumHook 1 @", "2e1", "RBS.0.TxHook", 20, txHookSecondArgument},
    {"hook text: argument", Example, false, "RBS.0.ExportVarInfo = 1",
     "RBS.0.ExportVarInfo = 1\nRBS.0.TxHook = NumHook 1 @", "2x", "RBS.0.TxHook", NAN, nullptr},
    // (refused as no integer: the PDU unsecured)
    {"secured PDU key: Data ID", ExampleSecOC, true, "PDU.EngSec.Id = 0x1234 -1 1 0", "PDU.EngSec.Id = @ -1 1 0",
     "4.66e3", "PDU.EngSec.Id", 4660, engSecDataId},
    {"secured PDU key: message link", ExampleSecOC, true, "PDU.BrkSec.MsgLink = 8 16 39 LSB",
     "PDU.BrkSec.MsgLink = @ 16 39 LSB", "8x", "PDU.BrkSec.MsgLink", NAN, nullptr},
    {"gateway frame: send interface", Gateway, true, "Frame.1.SendIf = 1", "Frame.1.SendIf = @", "1x",
     "Frame.1.SendIf", NAN, nullptr},
    {"routing table: identifier", Gateway, false, "RBS.0.GwRoute:\n\t0x400", "RBS.0.GwRoute:\n\t@", "1.024e3",
     "RBS.0.GwRoute", 1024, routeId},
    {"map line: identifier ending of a frame name", Gateway, false, "\tOut.B Const 1", "\tOut_@.B Const 1", "769e0",
     "RBS.0.TxMap", 1, txMaps},
    // (said to be no whole number)
    {"map line: CRC start byte", Example, false, "P1.Crc E2E_P1 CRC 1C 0x123 8 0 x", "P1.Crc CRC J1850 @ 7", "5e9",
     "RBS.0.TxMap.Eng", NAN, nullptr, "number '5e9' is out of range (-2147483648 .. 4294967295)"},
    // (said to be no whole number)
    {"hook text: argument", Example, false, "RBS.0.ExportVarInfo = 1",
     "RBS.0.ExportVarInfo = 1\nRBS.0.TxHook = NumHook 1 @", "5e9", "RBS.0.TxHook", NAN, nullptr,
     "argument '5e9' is out of range (-2147483648 .. 4294967295)"},
    // (the comment's words were two more arguments of 0)
    {"hook text: argument", Example, false, "RBS.0.ExportVarInfo = 1",
     "RBS.0.ExportVarInfo = 1\nRBS.0.TxHook = NumHook 1 @", "2 # the second", "RBS.0.TxHook", 2,
     txHookSecondArgument},
    // (refused with nothing after its colon)
    {"frame's PDU line: start bit", Example, true, "\tP1 0 LSB", "\tP1 @ LSB", "zero", "TxFrame.0.PDUs", NAN, nullptr,
     "PDU line not read (start bit 'zero' is no whole number)"},
    // (said to be out of range without the range)
    {"secured PDU key: message link", ExampleSecOC, true, "PDU.BrkSec.MsgLink = 8 16 39 LSB",
     "PDU.BrkSec.MsgLink = @ 16 39 LSB", "3e9", "PDU.BrkSec.MsgLink", NAN, nullptr,
     "'3e9' is out of range (-2147483648 .. 2147483647)"},
};

void PrintTo(const tRow &r, std::ostream *os)
{
    *os << r.Reader << ": '" << r.Text << "' at key " << r.Key;
}

// The example's files (or the gateway bus) with one change, read and started.
class RBSExample : public RBSFixture {
  protected:
    double CarV = 20, Gas = 0.3, Rotv = 300, User = 0;

    void SetUp() override
    {
        RBSFixture::SetUp();
        defineQuantities();
    }

    // The quantities the example's map lines name, and the hook function of the rows.
    void defineQuantities()
    {
        ASSERT_NE(DDefDouble(nullptr, "Car.v", "m/s", &CarV, DDictPlace_None), nullptr);
        ASSERT_NE(DDefDouble(nullptr, "DM.Gas", "", &Gas, DDictPlace_None), nullptr);
        ASSERT_NE(DDefDouble(nullptr, "PT.Engine.rotv", "rad/s", &Rotv, DDictPlace_None), nullptr);
        ASSERT_NE(DDefDouble(nullptr, "UserOut_00", "", &User, DDictPlace_None), nullptr);
        ASSERT_EQ(RBS_Register_HookFunc("NumHook", RBS_HookTx, numHook), 0);
    }

    // The instance and its quantities gone, for the next copy.
    void reset()
    {
        RBS_Stop();
        RBS_Cleanup();
        nRBS = 0;
        DDictUninit();
        DDictInit();
        RBS_Init_First();
        defineQuantities();
    }

    // The row's copies read, initialised, mapped and started: the first result that fails, else
    // 0; *changed the path of the file the text went into.
    int run(const tRow &r, std::string *changed)
    {
        const std::string cfgDir = VTX_SOURCE_DIR "/examples/Project/Data/Config/";
        const char *busName = r.Bus == Gateway ? "GatewayBus.dbc.cfg"
                              : r.Bus == ExampleSecOC ? "ExampleBusSecOC.dbc.cfg"
                                                      : "ExampleBus.dbc.cfg";
        std::string bus, par;
        if (r.Bus == Gateway) {
            bus = "#INFOFILE1.1 - Do not remove this line!\nFileIdent = Vantorix-CANParameters 1\n" +
                  std::string(GatewayBus);
            par = "#INFOFILE1.1 - Do not remove this line!\nFileIdent = Vantorix-RBSParameters 2\n" +
                  std::string(GatewayParameters);
        } else {
            bus = slurp(cfgDir + busName);
            par = slurp(cfgDir + (r.Bus == ExampleSecOC ? "RBSParametersSecOC" : "RBSParameters"));
        }
        std::string &target = r.InBus ? bus : par;
        const size_t at = target.find(r.From);
        EXPECT_NE(at, std::string::npos) << r.From;
        if (at == std::string::npos) return 99;
        std::string to = r.To;
        if (const size_t p = to.find('@'); p != std::string::npos) to.replace(p, 1, r.Text);
        target.replace(at, strlen(r.From), to);
        const std::string busPath = file(busName, bus);
        const std::string cfgLine = std::string("RBS.0.ConfigFile = ") + busName;
        par.replace(par.find(cfgLine), cfgLine.size(), "RBS.0.ConfigFile = " + busPath);
        const std::string parPath = file("RBSParameters", par);
        *changed = r.InBus ? busPath : parPath;
        InfoDelete(Ecu);
        Ecu = InfoNew();
        InfoSetStr(Ecu, "RBSParameters", parPath.c_str());
        int rc = RBS_Param_Get(Ecu, nullptr);
        if (rc == 0) rc = RBS_Init();
        if (rc == 0) rc = RBS_DeclQuants();
        if (rc == 0) rc = RBS_MapQuants();
        if (rc == 0) rc = RBS_Start();
        return rc;
    }
};

class RBSNumbers : public RBSExample, public ::testing::WithParamInterface<tRow> {};

TEST_P(RBSNumbers, TheTextIsReadInTheOneGrammarOrRefusedNamingKeyAndFile)
{
    const tRow &r = GetParam();
    std::string changed;
    const int rc = run(r, &changed);
    std::string all;
    for (const std::string &x : Reports) all += x + "\n";
    if (!std::isnan(r.Expect)) {
        ASSERT_EQ(rc, 0) << all;
        EXPECT_EQ(r.Probe(RBS_GetHandle(0)), r.Expect) << all;
        return;
    }
    // One report names the text as it stands, its key and its file.
    const std::string text = "'" + std::string(r.Text) + "'", key = "key '" + std::string(r.Key) + "'",
                      where = "file '" + changed + "'";
    bool named = false;
    for (const std::string &x : Reports)
        named = named || (x.find(text) != std::string::npos && x.find(key) != std::string::npos &&
                          x.find(where) != std::string::npos &&
                          (r.Says == nullptr || x.find(r.Says) != std::string::npos));
    EXPECT_TRUE(named) << text << ", " << key << ", " << where << (r.Says != nullptr ? ", " : "")
                       << (r.Says != nullptr ? r.Says : "") << " in:\n" << all;
}

INSTANTIATE_TEST_SUITE_P(EveryReader, RBSNumbers, ::testing::ValuesIn(Rows),
                         [](const ::testing::TestParamInfo<tRow> &i) { return "Row" + std::to_string(i.index); });

// ---- a line's fields: its comment no field, words behind its last field said ----

// What Engine's byte 7 carried in its low four bits (the gear) the last time it went out in 100
// cycles of 1 ms: what goes on the bus.
int GearSent = -1;
int recordGear(tRBS_Frame *f)
{
    if (f->Name != nullptr && strcmp(f->Name, "Engine") == 0) GearSent = f->Data[7] & 0x0F;
    return 0;
}
double gearSent(tRBS *r)
{
    GearSent = -1;
    run100(r, recordGear);
    return GearSent;
}

struct tLineRow {
    const char *Reader;
    tBus Bus;
    bool InBus;
    const char *From, *To; // the first From becomes To, its @ the text
    const char *Text;
    const char *Key;      // the key the warning or refusal names
    double Expect;        // what the probe gives
    double (*Probe)(tRBS *);
    const char *Words = nullptr; // the words warned of behind the last field; nullptr: no warning at all
};

void PrintTo(const tLineRow &r, std::ostream *os)
{
    *os << r.Reader << ": '" << r.Text << "' at key " << r.Key;
}

const tLineRow LineRows[] = {
    // (a PDU line not read, with no reason after its colon: the frame lost its PDU)
    {"frame's PDU line, a comment", Example, true, "\tP1 0 LSB", "\t@", "P1 0 LSB # the engine PDU", "TxFrame.0.PDUs",
     10, enginePeriod, nullptr},
    {"frame's PDU line, words behind", Example, true, "\tP1 0 LSB", "\t@", "P1 0 LSB -1 the engine PDU",
     "TxFrame.0.PDUs", 10, enginePeriod, "the engine PDU"},
    // (the comment's 255 taken for the update bit: the signal left out)
    {"signal line, a comment", Example, true, "Crc 8 0 LSB \"\" UINT8 IDENTICAL", "@",
     "Crc 8 0 LSB \"\" UINT8 IDENTICAL # 255 when invalid", "PDU.P1.Signals", -1,
     [](tRBS *r) { return fieldOf(signalOf(r, "P1", "Crc"), &tRBS_Sig::UpdateBit); }},
    // (the update bit 8, without a word)
    {"signal line, a comment of a number", Example, true, "Alive 4 8 LSB \"\" UINT8 IDENTICAL", "@",
     "Alive 4 8 LSB \"\" UINT8 IDENTICAL # 8 bits", "PDU.P1.Signals", -1,
     [](tRBS *r) { return fieldOf(signalOf(r, "P1", "Alive"), &tRBS_Sig::UpdateBit); }},
    {"signal line, words behind", Example, true, "Temp 8 48 LSB \"degC\" UINT8 LINEAR 130", "@",
     "Temp 8 48 LSB \"degC\" UINT8 LINEAR 130 -1 Dict oil sump", "PDU.P1.Signals", 130,
     [](tRBS *r) { return fieldOf(signalOf(r, "P1", "Temp"), &tRBS_Sig::InitValue); }, "Dict oil sump"},
    // (mapped to a quantity '#', the frame carrying 0)
    {"map line, a comment", Example, false, "P1.Gear Const 3", "@", "P1.Gear Const 3 # third gear", "RBS.0.TxMap.Eng",
     3, gearSent, nullptr},
    {"map line, words behind", Example, false, "P1.Speed Car.v 3.6 0 0 300", "@", "P1.Speed Car.v 3.6 0 0 300 km/h",
     "RBS.0.TxMap.Eng", 300, [](tRBS *r) { return txMap(r, "Speed") != nullptr ? txMap(r, "Speed")->u.Quant.Max : NAN; },
     "km/h"},
    // (the comment was part of the expression, which did not compile)
    {"trigger line, a comment", Example, false, "P1 Trigger RisingEdge DM.Gas > 0.5", "@",
     "P1 Trigger RisingEdge DM.Gas > 0.5 # kick-down", "RBS.0.TxMap.Eng", 1,
     [](tRBS *r) {
         const tRBS_PDU *p = pduOf(r, "P1");
         return p != nullptr && p->Trigger != nullptr && strcmp(p->Trigger->Expr, "DM.Gas > 0.5") == 0 ? 1.0 : 0.0;
     },
     nullptr},
    // (the comment's "20ms" refused the TxMode: sent on triggers only)
    {"frame TxMode, a comment", Example, true, "TxFrame.0.TxMode = Cyclic 10000", "TxFrame.0.TxMode = @",
     "Cyclic 20000 # every 20ms", "TxFrame.0.TxMode", 20, enginePeriod, nullptr},
    {"frame TxMode, words behind", Example, true, "TxFrame.0.TxMode = Cyclic 10000", "TxFrame.0.TxMode = @",
     "Cyclic 20000 0 0 0 on CAN_A", "TxFrame.0.TxMode", 20, enginePeriod, "on CAN_A"},
    {"frame line, words behind", Example, true, "Engine 0x123 0 8 0 0 Eng", "@", "Engine 0x123 0 8 0 0 Eng Brk",
     "TxFrame.0", 10, enginePeriod, "Brk"},
    {"PDU key, words behind", Example, true, "PDU.P1 = 8", "PDU.P1 = @", "8 0 bytes", "PDU.P1", 8,
     [](tRBS *r) { return fieldOf(pduOf(r, "P1"), &tRBS_PDU::Length); }, "bytes"},
    {"container key, words behind", Example, true, "PDU.C1.Container = 0 0 1 0 0", "PDU.C1.Container = @",
     "0 0 1 0 0 short", "PDU.C1.Container", 1, [](tRBS *r) { return double(pduOf(r, "C1")->ContainerValues[1]); },
     "short"},
    // (the comment's '#' taken for the byte position: the line not read, with no reason)
    {"contained PDU line, a comment", Example, true, "\tP2 4 0x201 0 0 0", "\t@", "P2 4 0x201 0 0 0 # engine speed",
     "PDU.C1.ContainedPdus", 1, [](tRBS *r) { return pduOf(r, "P2") != nullptr ? 1.0 : 0.0; }, nullptr},
    {"contained PDU line, words behind", Example, true, "\tP3 4 0x202 0 0 0 8", "\t@", "P3 4 0x202 0 0 0 8 oil",
     "PDU.C1.ContainedPdus", 8, [](tRBS *r) { return fieldOf(pduOf(r, "P3"), &tRBS_PDU::ContainedPos); }, "oil"},
    {"multiplexer line, words behind", Example, true, "PDU.P3.Multiplexer = Mode 8 0 LSB", "PDU.P3.Multiplexer = @",
     "Mode 8 0 LSB Dict mode", "PDU.P3.Multiplexer", 8,
     [](tRBS *r) { return fieldOf(signalOf(r, "P3", "Mode"), &tRBS_Sig::Length); },
     "Dict mode"},
    {"Multiplexed key, words behind", Example, true, "PDU.P3.Signal.1.Multiplexed = Mode 1",
     "PDU.P3.Signal.1.Multiplexed = @", "Mode 1 2", "PDU.P3.Signal.1.Multiplexed", 1,
     [](tRBS *r) { return fieldOf(signalOf(r, "P3", "OilPress"), &tRBS_Sig::MuxValue); }, "2"},
    {"coding line, words behind", Example, true, "[0,65534] 0 0.01", "@", "[0,65534] 0 0.01 km/h",
     "PDU.P1.Signal.2.Coding.", 0.01,
     [](tRBS *r) {
         const tRBS_Sig *t = signalOf(r, "P1", "Speed");
         return t != nullptr && t->nCodings == 1 ? t->Codings[0].V0.Factor : NAN;
     },
     "km/h"},
    {"dynamic part line, words behind", Example, true, "# Brake:",
     "TxFrame.2 = Dyn 0x125 0 8 0 0 Eng\nTxFrame.2.PDUs:\n\tM 0 LSB\nPDU.M = 8\nPDU.M.Multiplexer = Sel 8 0 LSB\n"
     "PDU.M.PDUs:\n\t@\nPDU.Q = 1\n# Brake:",
     "Q 16 LSB None 1 2", "PDU.M.PDUs", 16, [](tRBS *r) { return fieldOf(pduOf(r, "Q"), &tRBS_PDU::Position); }, "2"},
    {"CAN interface entry, words behind", Example, false, "RBS.0.CAN_If.0 = CAN_A M1 0 0", "RBS.0.CAN_If.0 = @",
     "CAN_A M1 0 0 -1 FD", "RBS.0.CAN_If.0", 0, interfaceNumber, "FD"},
    {"hook text, words behind", Example, false, "RBS.0.ExportVarInfo = 1",
     "RBS.0.ExportVarInfo = 1\nRBS.0.TxHook = @", "NumHook 1 2 3 4 5", "RBS.0.TxHook", 4,
     [](tRBS *r) { return r->TxHook != nullptr && r->TxHookArgs.nArgs == 4 ? double(r->TxHookArgs.Args[3]) : NAN; }, "5"},
    // (the words of the comment a destination each: CAN_A, the source, as well)
    {"routing line, a comment", Gateway, false, "RBS.0.GwRoute:\n\t0x400 0 0 0 CAN_A CAN_B",
     "RBS.0.GwRoute:\n\t@", "0x400 0 0 0 CAN_A CAN_B # not back to CAN_A", "RBS.0.GwRoute", 1,
     [](tRBS *r) { return r->CAN.nGwRoutesCAN > 0 ? double(r->CAN.GwRoutesCAN[0].nDst) : NAN; }, nullptr},
    {"gateway frame: send interfaces, words behind", Gateway, true, "Frame.1.SendIf = 1", "Frame.1.SendIf = @",
     "1 -1 -1 -1 CAN_B", "Frame.1.SendIf", 1,
     [](tRBS *r) { return r->nTxFrames > 0 ? double(r->TxFrames[r->nTxFrames - 1]->SendIf[0]) : NAN; }, "CAN_B"},
    // (20 key bytes, the comment's words among them: the instance refused)
    {"secret key line, a comment", ExampleSecOC, false, "\t2b 7e 15 16 28 ae d2 a6 ab f7 15 88 09 cf 4f 3c", "\t@",
     "2b 7e 15 16 28 ae d2 a6 ab f7 15 88 09 cf 4f 3c # RFC 4493", "RBS.0.SecOC.SecretKeys", 16,
     [](tRBS *r) { return r->SecOC != nullptr ? double(r->SecOC->DefKeyLen) : NAN; }, nullptr},
    {"crypto service manager line, words behind", ExampleSecOC, false, "RBS.0.SecOC.Log.Verification = Warn",
     "RBS.0.SecOC.Log.Verification = Warn\nRBS.0.SecOC.CSM:\n\t@", "VK_CMAC_AES128 the built-in one",
     "RBS.0.SecOC.CSM", 1, [](tRBS *r) { return r->SecOC != nullptr ? double(r->SecOC->nCSMs) : NAN; },
     "the built-in one"},
    // (the authentic PDU "Eng # plain" not found: the secured PDU not read)
    {"authentic PDU, a comment", ExampleSecOC, true, "PDU.EngSec.AuthenticPDU = Eng", "PDU.EngSec.AuthenticPDU = @",
     "Eng # the plain PDU", "PDU.EngSec.AuthenticPDU", 4660, engSecDataId, nullptr},
    // (behind the update bit only "NoDict" is a field: any other word was dropped without one)
    {"signal line, a word behind its update bit", Example, true, "Gear 4 56 LSB \"\" BITFIELD IDENTICAL 0", "@",
     "Gear 4 56 LSB \"\" BITFIELD IDENTICAL 0 -1 extra", "PDU.P1.Signals", 3, gearSent, "extra"},
    {"signal line, NoDict and a word behind it", Example, true, "Gear 4 56 LSB \"\" BITFIELD IDENTICAL 0", "@",
     "Gear 4 56 LSB \"\" BITFIELD IDENTICAL 0 -1 NoDict extra", "PDU.P1.Signals", 0,
     [](tRBS *r) {
         const tRBS_Sig *g = signalOf(r, "P1", "Gear");
         return g != nullptr ? double(g->DictFlags & 1u) : NAN; // the dictionary bit
     },
     "extra"},
    {"multiplexer line, a word behind its byte order", Example, true, "PDU.P3.Multiplexer = Mode 8 0 LSB",
     "PDU.P3.Multiplexer = @", "Mode 8 0 LSB extra", "PDU.P3.Multiplexer", 8,
     [](tRBS *r) { return fieldOf(signalOf(r, "P3", "Mode"), &tRBS_Sig::Length); }, "extra"},
    // (the "#" in the unit's quotes was taken for a comment: the line refused, Temp gone)
    {"signal line, a quoted \"#\"", Example, true, "Temp 8 48 LSB \"degC\" UINT8 LINEAR 130", "@",
     "Temp 8 48 LSB \"#degC\" UINT8 LINEAR 130 # its unit holds a '#'", "PDU.P1.Signals", 130,
     [](tRBS *r) {
         const tRBS_Sig *t = signalOf(r, "P1", "Temp");
         return t != nullptr && t->Unit != nullptr && strcmp(t->Unit, "#degC") == 0 ? double(t->InitValue) : NAN;
     },
     nullptr},
};

class RBSLineFields : public RBSExample, public ::testing::WithParamInterface<tLineRow> {};

TEST_P(RBSLineFields, ACommentIsNoFieldAndWordsBehindTheLastFieldAreSaidNamingKeyAndFile)
{
    const tLineRow &r = GetParam();
    std::string changed;
    const tRow row{r.Reader, r.Bus, r.InBus, r.From, r.To, r.Text, r.Key, r.Expect, r.Probe};
    ASSERT_EQ(run(row, &changed), 0);
    std::string all;
    for (const std::string &x : Reports) all += x + "\n";
    EXPECT_EQ(r.Probe(RBS_GetHandle(0)), r.Expect) << all;
    if (r.Words == nullptr) {
        EXPECT_TRUE(Reports.empty()) << all;
        return;
    }
    ASSERT_EQ(Reports.size(), 1u) << all;
    EXPECT_EQ(Reports[0], std::string("1: Words '") + r.Words + "' behind the last field are ignored, key '" + r.Key +
                              "', file '" + changed + "'");
}

INSTANTIATE_TEST_SUITE_P(EveryReader, RBSLineFields, ::testing::ValuesIn(LineRows),
                         [](const ::testing::TestParamInfo<tLineRow> &i) { return "Row" + std::to_string(i.index); });

// ---- a list's numbers: the lines that hold an entry ----

// What Engine carried the last time it went out in 100 cycles of 1 ms.
std::vector<unsigned char> EngineData;
int recordEngineData(tRBS_Frame *f)
{
    if (f->Name != nullptr && strcmp(f->Name, "Engine") == 0) EngineData.assign(f->Data, f->Data + 8);
    return 0;
}

// A line among the signal lines of the example's P1 (Crc, Alive, Speed, Torque, Temp, Gear, whose
// keys PDU.P1.Signal.<k>. give Speed its coding at 2, Torque its at 3 and Temp its at 4).
struct tNumberRow {
    const char *What, *From, *To;
};

void PrintTo(const tNumberRow &r, std::ostream *os)
{
    *os << r.What;
}

const tNumberRow NumberRows[] = {
    {"a comment line between two signal lines", "\tSpeed 16 16 LSB",
     "\t# speed and torque, each with its coding\n\tSpeed 16 16 LSB"},
    {"a blank line between two signal lines", "\tSpeed 16 16 LSB", "\t\n\tSpeed 16 16 LSB"},
    {"a comment line before the first", "\tCrc 8 0 LSB", "\t# the end-to-end fields first\n\tCrc 8 0 LSB"},
    {"a refused line before them", "\tAlive 4 8 LSB", "\tAlive 4x 8 LSB"},
};

class RBSListNumbers : public RBSExample, public ::testing::WithParamInterface<tNumberRow> {};

// <k> counts the lines that hold a signal, a refused one among them: each signal keeps the
// coding of its own keys. At 20 m/s and a gas of 0.3 the speed goes out as 72 km/h in steps of
// 0.01 (7200), the torque as 60 Nm in steps of 0.5 (120), the temperature as its initial raw
// 130, which its coding (-40 degC, 0.5 degC a step) makes 25 degC.
TEST_P(RBSListNumbers, ACommentOrBlankLineTakesNoNumberAndEachSignalKeepsItsCoding)
{
    const tNumberRow &r = GetParam();
    std::string changed;
    const tRow row{r.What, Example, true, r.From, r.To, "", "PDU.P1.Signals", 0, nullptr};
    ASSERT_EQ(run(row, &changed), 0);
    EngineData.clear();
    run100(RBS_GetHandle(0), recordEngineData);
    ASSERT_EQ(EngineData.size(), 8u) << "Engine went out";
    EXPECT_EQ(EngineData[2] | EngineData[3] << 8, std::lround(CarV * 3.6 / 0.01)) << "Speed";
    EXPECT_EQ(EngineData[4] | EngineData[5] << 8, std::lround(Gas * 200 / 0.5)) << "Torque";
    EXPECT_EQ(EngineData[6], 130) << "Temp";
    const tRBS_Sig *temp = signalOf(RBS_GetHandle(0), "P1", "Temp"), *torque = signalOf(RBS_GetHandle(0), "P1", "Torque");
    ASSERT_TRUE(temp != nullptr && torque != nullptr);
    ASSERT_EQ(temp->nCodings, 1);
    EXPECT_DOUBLE_EQ(130 * temp->Codings[0].V0.Factor + temp->Codings[0].V1, 25) << "degC";
    EXPECT_TRUE(temp->ConstraintFlags & 1) << "Temp's InvalidValue is its own";
    EXPECT_FALSE(torque->ConstraintFlags & 1) << "Torque has none";
}

INSTANTIATE_TEST_SUITE_P(Lines, RBSListNumbers, ::testing::ValuesIn(NumberRows), vtxtest::NameBy<&tNumberRow::What>{});

} // namespace

namespace {

// The warnings and errors of the log, each let on through the log's own path, where warnings
// meet their class's limit (three in 5 s; the fourth is the error "Too many warnings").
std::vector<std::string> Problems;
int letThrough(int, const char *text, int kind)
{
    if (kind != LogKind_Info) Problems.push_back(text != nullptr ? text : "");
    return 0;
}

size_t problemsWith(const std::string &part)
{
    size_t n = 0;
    for (const std::string &p : Problems) n += p.find(part) != std::string::npos;
    return n;
}

// A line refused, and what its objects were named by: a frame's PDUs by the map lines of the
// RBS parameters (seven of the engine's PDU P1, one of P2 in the container of EngExt), a
// multiplexer by its multiplexed signals.
const struct {
    const char *What, *From, *To, *Key, *Refusal;
} Refused[] = {
    {"a classic frame of 9 bytes", "Engine 0x123 0 8 0 0 Eng", "Engine 0x123 0 9 0 0 Eng", "TxFrame.0",
     "RBS: Frame line not read (frame 'Engine' of 9 bytes on classic CAN (EDL 0): 8 at most), key 'TxFrame.0'"},
    {"a CAN FD frame of 65 bytes", "EngExt 0x124 0 16 1 0 Eng", "EngExt 0x124 0 65 1 0 Eng", "TxFrame.1",
     "RBS: Frame line not read (frame 'EngExt' of 65 bytes on CAN FD: 64 at most), key 'TxFrame.1'"},
    {"a PDU of a size with a tail", "PDU.P1 = 8", "PDU.P1 = 8x", "TxFrame.0.PDUs",
     "RBS: PDU 'P1' not read (key 'PDU.P1' = '8x' is no size of 0 to 65535 bytes), key 'TxFrame.0.PDUs'"},
    {"a multiplexer of bits with a tail", "PDU.P3.Multiplexer = Mode 8 0 LSB", "PDU.P3.Multiplexer = Mode 8x 0 LSB",
     "PDU.P3.Multiplexer",
     "RBS: Multiplexer line not read (bits '8x' is no whole number), key 'PDU.P3.Multiplexer'"},
};

} // namespace

TEST_F(RBSExample, ARefusedLineIsNamedOnceAndWhatDependedOnItOnceNamingIt)
{
    for (const auto &k : Refused) {
        SCOPED_TRACE(k.What);
        Problems.clear();
        LogOutputHook = letThrough;
        LogReset();
        const int errors = Log_nError.load();
        std::string bus;
        const tRow r{k.What, Example, true, k.From, k.To, "", k.Key, NAN, nullptr};
        EXPECT_EQ(run(r, &bus), 0);
        std::string all;
        for (const std::string &x : Problems) all += x + "\n";
        EXPECT_EQ(problemsWith(k.Refusal), 1u) << all;
        EXPECT_EQ(problemsWith(std::string("the line of key '") + k.Key + "', file '" + bus + "' was not read"), 1u)
            << all;
        EXPECT_EQ(Problems.size(), 2u) << all;
        EXPECT_EQ(Log_nError.load(), errors) << "no \"Too many warnings\"";
        reset();
    }
    countErrors();
}
