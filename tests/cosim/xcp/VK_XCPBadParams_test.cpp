// The XCP master's parameter files damaged one key at a time (copies of the example project's
// XCPParameters, ASAP2Parameters and DAQParameters, the stand-in slave as the example ECU on
// 127.0.0.1): each is refused or warned about in one message naming the file, the key (the
// variable, the ECU) and the value, or taken as designed; the start never hangs and nothing
// reaches a quantity as NaN.
#include "tests/cosim/xcp/VK_XCP_TestUtil.h"

#include "tests/common/XcpDemoEcu_TestUtil.h"

#include <cmath>
#include <memory>
#include <regex>

namespace {

// The tally's column: refused (the value not taken: the default kept, the line or record dropped),
// warned (taken with the meaning the files give it), taken as designed (no message).
enum tOutcome { Refused, Warned, AsDesigned };

struct BadRow {
    const char *Name;
    char File;           // 'X' XCPParameters, 'A' ASAP2Parameters, 'D' DAQParameters
    const char *Key;     // the key set; "~text" replaces that text of the file instead
    const char *Value;   // a value with line feeds is a text key's lines
    tOutcome Outcome;
    const char *Message; // regex of the first message; nullptr: none
    bool Measures;       // the measurement runs all the same
    std::function<void()> Check;
    const char *Then = nullptr; // regex of a second message that follows from the first
};

// Sets a key of a parameter file's text, a value or text lines, or replaces a text of it.
std::string edit(std::string text, const std::string &key, const std::string &value)
{
    if (key[0] == '~') {
        const size_t at = text.find(key.substr(1));
        if (at == std::string::npos) return "no text '" + key.substr(1) + "'";
        return text.replace(at, key.size() - 1, value);
    }
    std::string line = value.find('\n') == std::string::npos ? key + " = " + value + "\n" : key + ":\n" + value;
    size_t at = text.find("\n" + key + " = ");
    if (at == std::string::npos) at = text.find("\n" + key + ":\n");
    if (at == std::string::npos) return text + line;
    size_t end = text.find('\n', at + 1) + 1;
    while (end < text.size() && text[end] == '\t') end = text.find('\n', end) + 1;
    return text.replace(at + 1, end - at - 1, line);
}

// A row prints as its name in gtest's output, not as its raw bytes.
void PrintTo(const BadRow &r, std::ostream *os)
{
    *os << r.Name;
}

class XcpBadParams : public XcpMasterFixture, public ::testing::WithParamInterface<BadRow> {
  protected:
    std::unique_ptr<XcpSlave> Slave;
    void TearDown() override
    {
        XcpMasterFixture::TearDown();
        if (Slave) Slave->Stop();
    }
};

TEST_P(XcpBadParams, IsNamedOrTakenAsDesigned)
{
    const BadRow &r = GetParam();
    XcpSlaveConfig c = DemoEcu::config(true, 0);
    c.RunEvents = false;
    Slave = std::make_unique<XcpSlave>(c);
    DemoEcu::install(*Slave);
    ASSERT_TRUE(Slave->Start());
    exampleEcuFiles();
    const fs::path xcp = xcpParameters(true, Slave->Port());
    const fs::path file = r.File == 'X' ? xcp : Dir / (r.File == 'A' ? "DemoECU.asap2" : "DemoECU.daq");
    {
        std::ifstream in(file);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        text = edit(text, r.Key, r.Value);
        ASSERT_EQ(text.rfind("no text", 0), std::string::npos) << text;
        std::ofstream(file) << text;
    }
    const double t0 = SysGetTime();
    start(xcp);
    const bool measures = VK_XCP_Num > 0 && runUntil([&] { return ecu().SessionStatus == XCPSS_Running; }, 3.0);
    EXPECT_LT(SysGetTime() - t0, 30.0);
    for (int i = 0; i < 3 && measures; i++) {
        Slave->Trigger(0);
        runUntil([] { return false; }, 0.05);
    }
    const std::vector<std::string> p = problems();
    if (r.Message == nullptr) {
        EXPECT_TRUE(p.empty()) << p[0];
    } else {
        ASSERT_FALSE(p.empty()) << "no message";
        EXPECT_TRUE(std::regex_search(p[0], std::regex(r.Message))) << p[0];
        EXPECT_NE(p[0].find(file.string()), std::string::npos) << "the file named: " << p[0];
    }
    size_t more = 1;
    if (r.Then != nullptr) {
        EXPECT_TRUE(p.size() > 1 && std::regex_search(p[1], std::regex(r.Then))) << (p.size() > 1 ? p[1] : "no second message");
        more = 2;
    }
    for (size_t i = more; i < p.size(); i++) ADD_FAILURE() << "more: " << p[i];
    EXPECT_EQ(measures, r.Measures);
    if (measures && DDictGetEntry("XCP.DemoECU.M.Counter") != nullptr) {
        EXPECT_NE(quant("XCP.DemoECU.M.Counter"), 0) << "measured";
    }
    for (const char *q : {"XCP.DemoECU.M.Counter", "XCP.DemoECU.M.Twice", "XCP.DemoECU.M.Echo", "XCP.DemoECU.M.Sine",
                          "XCP.DemoECU.M.Status", "Car.v"})
        if (DDictGetEntry(q) != nullptr) {
            EXPECT_FALSE(std::isnan(quant(q))) << q;
        }
    if (r.Check) r.Check();
}

// ECU 0 as the start made it, its protocol handle and its storage; where it made none, a failure
// saying so and a blank record (the row then fails by its name instead of ending the program).
const tVK_XCP_Ecu &ecu0()
{
    static const tVK_XCP_Ecu none{};
    if (VK_XCP != nullptr && VK_XCP_Num > 0) return VK_XCP[0];
    ADD_FAILURE() << "no ECU 0";
    return none;
}

const tXCP_ECU &xcp0()
{
    static const tXCP_ECU none{};
    if (ecu0().Xcp != nullptr) return *ecu0().Xcp;
    ADD_FAILURE() << "ECU 0 has no protocol handle";
    return none;
}

const tVK_XCP_Storage &storage0()
{
    static const tVK_XCP_Storage none{};
    if (ecu0().Storage != nullptr) return *ecu0().Storage;
    ADD_FAILURE() << "ECU 0 has no storage";
    return none;
}

double value(const char *name)
{
    tDDictEntry *e = DDictGetEntry(name);
    return e != nullptr && e->Var != nullptr ? e->GetFunc(e->Var) : NAN;
}

// A dropped measurement that the DAQ lists name makes them fail.
const char *const DaqListFails = "^1: XCP: Reading DAQ List information #0 failed!";

// Rows of the XCPParameters file, then of the ASAP2Parameters and DAQParameters files.
INSTANTIATE_TEST_SUITE_P(
    Rows, XcpBadParams,
    ::testing::Values(
        BadRow{"TimingsZero", 'X', "ECU.0.Protocol.Timings", "0 0 0 0 0 0 0", Refused,
               "^1: XCP: '.*', key 'ECU.0.Protocol.Timings': T1 0 ms, T2 0 ms, T3 0 ms, T4 0 ms, T5 0 ms, T6 0 ms, T7 0 ms "
               "refused \\(1 to 65535 ms\\), the defaults kept$",
               true, [] { EXPECT_EQ(xcp0().Timing[1], 25); }},
        BadRow{"TimingsTwoOfSeven", 'X', "ECU.0.Protocol.Timings", "200 300", Warned,
               "^1: XCP: '.*', key 'ECU.0.Protocol.Timings': 2 values, 7 time-outs expected \\(T1 to T7 in ms\\), T3 to "
               "T7 keep their defaults$",
               true, [] {
                   EXPECT_EQ(xcp0().Timing[1], 200);
                   EXPECT_EQ(xcp0().Timing[2], 300);
                   EXPECT_EQ(xcp0().Timing[3], 25);
               }},
        BadRow{"TimingsNoNumber", 'X', "ECU.0.Protocol.Timings", "200 200 200 T4 200 50 200", Warned,
               "key 'ECU.0.Protocol.Timings': 7 values \\('T4' is no number\\), 7 time-outs expected \\(T1 to T7 in "
               "ms\\), T4 to T7 keep their defaults$",
               true, [] { EXPECT_EQ(xcp0().Timing[3], 200); EXPECT_EQ(xcp0().Timing[5], 25); }},
        BadRow{"TimingNegative", 'X', "ECU.0.Protocol.Timings", "200 -5 200 200 200 50 200", Refused,
               "key 'ECU.0.Protocol.Timings': T2 -5 ms refused", true,
               [] { EXPECT_EQ(xcp0().Timing[2], 25); EXPECT_EQ(xcp0().Timing[3], 200); }},
        BadRow{"MaxCtoHuge", 'X', "ECU.0.Protocol.Params", "100000 1400 BYTE_ORDER_MSB_LAST ADDRESS_GRANULARITY_BYTE",
               Refused, "^1: XCP: '.*', key 'ECU.0.Protocol.Params': MAX_CTO 100000 refused \\(8 to 255\\), 255 kept$", true,
               nullptr},
        BadRow{"MaxDtoHuge", 'X', "ECU.0.Protocol.Params", "8 70000 BYTE_ORDER_MSB_LAST ADDRESS_GRANULARITY_BYTE", Refused,
               "key 'ECU.0.Protocol.Params': MAX_DTO 70000 refused \\(8 to 65535\\), 65535 kept$", true, nullptr},
        BadRow{"OptCmdUnknown", 'X', "~\tDISCONNECT\n", "\tDISCONNECT\n\tSET_DAQ_PTRR\n", Refused,
               "^1: XCP: '.*', key 'ECU.0.Protocol.OptCmd': 'SET_DAQ_PTRR' names no XCP command \\(a name or a code of "
               "1 to 255\\), line ignored$",
               true, nullptr},
        BadRow{"DaqConfigWord", 'X', "ECU.0.DAQ.Config", "DYNAMC 16 2 0", Warned,
               "^1: XCP: '.*', key 'ECU.0.DAQ.Config': configuration 'DYNAMC' is neither STATIC nor DYNAMIC, taken as "
               "DYNAMIC$",
               true, nullptr},
        BadRow{"SaveModeWord", 'X', "ECU.0.SaveMode", "plian", Warned,
               "^1: XCP ECU #0 \\(DemoECU\\): '.*', key 'ECU.0.SaveMode': 'plian' is none of off, plain, zip, unzip and "
               "transpose, plain files are written$",
               true, [] { EXPECT_EQ(storage0().SaveMode, 1); }},
        BadRow{"EventRowShort", 'X', "ECU.0.DAQ.Events", "\t10ms 0 DAQ_STIM 255 10 6 0\n\t100ms 1 DAQ 255 100 6\n", Refused,
               "^1: XCP: '.*', key 'ECU.0.DAQ.Events': event row '100ms 1 DAQ 255 100 6' ignored \\(name, channel, "
               "direction, lists, cycle, unit and priority expected\\)$",
               true, nullptr},
        BadRow{"DaqTimeoutWord", 'X', "ECU.0.ErrorHandling.DAQ_Timeout", "sometimes", Refused,
               "^1: XCP ECU #0 \\(DemoECU\\): '.*', key 'ECU.0.ErrorHandling.DAQ_Timeout': 'sometimes' is none of "
               "enabled, disabled and a factor of 1 to 1000, taken as enabled \\(3\\)$",
               true, [] {
                   EXPECT_EQ(ecu0().DAQTimeoutFactor, 3);
                   EXPECT_DOUBLE_EQ(ecu0().DTOTimeout, 1.0) << "three 10 ms cycles, at least 1 s";
               }},
        BadRow{"NegativeEcuCount", 'X', "nECU", "-1", Warned, "^1: XCP: '.*', key 'nECU': -1 ECUs, taken as none$", false,
               [] { EXPECT_EQ(VK_XCP_Num, 0); }},
        BadRow{"HugeEcuCount", 'X', "nECU", "1000000000", Refused,
               "^1: XCP: '.*', key 'nECU': 1000000000 ECUs, at most 256 are served, no ECU set up$", false,
               [] { EXPECT_EQ(VK_XCP_Num, 0); }},
        BadRow{"TransportUnknown", 'X', "ECU.0.TransportLayer", "Pigeon", Refused,
               "^1: XCP ECU #0 \\(DemoECU\\): '.*', key 'ECU.0.TransportLayer': 'Pigeon' is no transport layer of "
               "this master \\(CAN, Ethernet\\), the ECU is not set up$",
               false, [] { EXPECT_EQ(ecu0().Xcp, nullptr); }},
        BadRow{"TransportMissing", 'X', "~ECU.0.TransportLayer = Ethernet\n", "", Refused,
               "^1: XCP ECU #0 \\(DemoECU\\): '.*', key 'ECU.0.TransportLayer' missing: no transport layer \\(CAN, "
               "Ethernet\\), the ECU is not set up$",
               false, [] { EXPECT_EQ(ecu0().Xcp, nullptr); }},
        BadRow{"NameWithSlash", 'X', "ECU.0.Name", "Demo/ECU", Warned,
               "^1: XCP ECU #0: '.*', key 'ECU.0.Name': the name 'Demo/ECU' holds a '/', taken as 'Demo_ECU'$", true,
               [] {
                   EXPECT_STREQ(ecu0().Name, "Demo_ECU");
                   EXPECT_NE(value("XCP.Demo_ECU.M.Counter"), 0);
                   EXPECT_EQ(DDictGetEntry("XCP.Demo/ECU.M.Counter"), nullptr);
               }},
        BadRow{"UnknownType", 'A', "~Sine 0x1010:0 0 SWORD", "Sine 0x1010:0 0 SWROD", Refused,
               "^1: XCP: '.*', key 'M.Measurements': measurement 'Sine' dropped: data type 'SWROD' unknown$", false,
               nullptr, DaqListFails},
        BadRow{"DuplicateMeasurement", 'A', "~Status 0x1012:0 0 UBYTE MSB_LAST 0 3 Count 0x30 10 3 1 0 1 - 0 0 -",
               "Status 0x1012:0 0 UBYTE MSB_LAST 0 3 Count 0x30 10 3 1 0 1 - 0 0 -\n"
               "\tStatus 0x1014:0 0 UWORD MSB_LAST 0 3 Count 0 10 3 1 0 1 - 0 0 -",
               Refused,
               "^1: XCP: '.*', key 'M.Measurements': measurement 'Status' dropped: given twice, the first one kept$",
               true, nullptr},
        BadRow{"HugeElementCount", 'A', "~Sine 0x1010:0 0 SWORD MSB_LAST -1 1 Milli 0 100 3 1 0 1",
               "Sine 0x1010:0 0 SWORD MSB_LAST -1 1 Milli 0 100 3 1 0 2000000000", Refused,
               "^1: XCP: '.*', key 'M.Measurements': measurement 'Sine' dropped: 2000000000 elements \\(0 to 65535\\)$",
               false, nullptr, DaqListFails},
        BadRow{"NaNLimits", 'A', "~Sine 0x1010:0 0 SWORD MSB_LAST -1 1", "Sine 0x1010:0 0 SWORD MSB_LAST nan 1", Refused,
               "^1: XCP: '.*', key 'M.Measurements': measurement 'Sine' dropped: a limit is not a number$", false,
               nullptr, DaqListFails},
        BadRow{"FixedEventBeyond16Bits", 'A', "~Sine 0x1010:0 0 SWORD MSB_LAST -1 1 Milli 0 100 3 1 0 1 - 1 1 -",
               "Sine 0x1010:0 0 SWORD MSB_LAST -1 1 Milli 0 100 3 1 0 1 2000000000 1 1 -", Refused,
               "^1: XCP: '.*', key 'M.Measurements': measurement 'Sine' dropped: fixed event channel 2000000000 beyond "
               "16 bits \\(0 to 65535\\)$",
               false, nullptr, DaqListFails},
        BadRow{"AddressBeyond32Bits", 'A', "~Sine 0x1010:0", "Sine 0x100001010:0", Refused,
               "^1: XCP: '.*', key 'M.Measurements': measurement 'Sine' dropped: address '0x100001010' beyond 32 "
               "bits \\(0 to 0xFFFFFFFF\\)$",
               false, nullptr, DaqListFails},
        BadRow{"MillionsOfLists", 'D', "nDAQLists", "3000000 2 1", Refused,
               "^1: XCP ECU #0 \\(DemoECU\\): '.*', key 'nDAQLists': 3000000 DAQ lists, the ECU holds 0 to 16 "
               "\\(MAX_DAQ\\), no DAQ lists$",
               false, nullptr},
        BadRow{"MoreDynamicListsThanLists", 'D', "nDAQLists", "2 2 1", Refused,
               "key 'nDAQLists': 2 dynamic DAQ and 1 dynamic STIM lists of 2 lists in all, no DAQ lists$", false, nullptr,
               nullptr},
        BadRow{"EntryBeyondTheEcusSize", 'D', "~DAQList.1.ODT.0.Entries:\n\t0x1010 0 2", "DAQList.1.ODT.0.Entries:\n\t0x1010 0 200",
               Refused,
               "^0: XCP ECU #0 \\(DemoECU\\): '.*', key 'DAQList.1.ODT.0.Entries': entry 0 of 200 bytes beyond the "
               "ECU's MAX_ODT_ENTRY_SIZE_DAQ 8 \\(DAQ list 1, ODT 0\\), no DAQ lists programmed$",
               false, nullptr, "Preparing DAQ Lists failed"},
        BadRow{"EventBeyondTheEcus", 'D', "DAQList.1", "1 7 1 2", Refused,
               "^1: XCP ECU #0 \\(DemoECU\\): '.*', key 'DAQList.1': event channel 7 beyond the ECU's 2 \\(0 to 1\\), no "
               "DAQ lists$",
               false, nullptr},
        // a number means what the parameter readers take it for, in every reader of the files: a
        // whole number without a fraction written with an exponent is that number, one with a
        // tail is none (its leading digits are not taken)
        BadRow{"TimingWithAnExponent", 'X', "ECU.0.Protocol.Timings", "200 200 200 200 200 50 2e2", AsDesigned, nullptr,
               true, [] { EXPECT_EQ(xcp0().Timing[7], 200); }},
        BadRow{"TimingWithATail", 'X', "ECU.0.Protocol.Timings", "200 200 200 200 200 50 20ms", Refused,
               "key 'ECU.0.Protocol.Timings': 7 values \\('20ms' is no number\\), 7 time-outs expected \\(T1 to T7 in "
               "ms\\), T7 keeps its default$",
               true, [] { EXPECT_EQ(xcp0().Timing[7], 200); }},
        BadRow{"DaqTimeoutWithAnExponent", 'X', "ECU.0.ErrorHandling.DAQ_Timeout", "1e1", AsDesigned, nullptr, true,
               [] { EXPECT_EQ(ecu0().DAQTimeoutFactor, 10); }},
        // (a comment behind the word was a word of no factor: "taken as enabled", the time-out on)
        BadRow{"DaqTimeoutDisabledWithAComment", 'X', "ECU.0.ErrorHandling.DAQ_Timeout",
               "disabled # the ECU pauses its DAQ", AsDesigned, nullptr, true,
               [] { EXPECT_EQ(ecu0().DAQTimeoutFactor, -1); }},
        BadRow{"DaqListWithATail", 'D', "DAQList.1", "1 1 1 2x", Refused,
               "^1: XCP: '.*', key 'DAQList.1': '2x' is no whole number$", false, nullptr,
               "Reading DAQ List information #1 failed"},
        BadRow{"MappingWithATail", 'D', "ASAP2_Mapping", "\tM.Counter XCP.DemoECU.M.Twice 2x\n\tM.VehSpeed Car.v\n", Refused,
               "^1: XCP: '.*', key 'ASAP2_Mapping': mapping 'M.Counter XCP.DemoECU.M.Twice 2x': '2x' is no number, the "
               "line is dropped$",
               true, [] { EXPECT_EQ(value("XCP.DemoECU.M.Twice"), 0) << "no mapping writes it"; }},
        BadRow{"AddressWithATail", 'A', "~Sine 0x1010:0", "Sine 0x1010x:0", Refused,
               "^1: XCP: '.*', key 'M.Measurements': '0x1010x' is no number, the line is skipped$", false, nullptr,
               DaqListFails},
        // a word where the block mode's numbers may stand is the list's next word (it was warned
        // of as no whole number); a byte field given 300 is out of its range (it was 44)
        BadRow{"CommModeMasterThenSlave", 'X', "ECU.0.Protocol.CommMode", "BLOCK MASTER SLAVE", AsDesigned, nullptr,
               true, [] { EXPECT_NE(xcp0().CommMode & XCP_CM_MasterBlock, 0); }},
        BadRow{"SizeBeyondAByte", 'A', "~Sine 0x1010:0 0 SWORD", "Sine 0x1010:0 300 SWORD", Refused,
               "^1: XCP: '.*', key 'M.Measurements': '300' is out of range \\(0 \\.\\. 255\\), the line is "
               "skipped$",
               false, nullptr, DaqListFails}),
    [](const auto &info) { return std::string(info.param.Name); });

} // namespace
