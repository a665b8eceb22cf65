// The CCP master's CCPParameters damaged one key at a time (the ECU DemoECU of the example's
// files): each is refused or warned about in one message naming the file, the key and the value;
// an ECU refused is not set up, one warned about measures with what was taken; no NaN.
#include "tests/cosim/ccp/VK_CCP_TestUtil.h"

#include <regex>

namespace {

// The tally's column: refused (the value not taken: the default kept, the ECU not set up), warned
// (taken with the meaning the file gives it).
enum tOutcome { Refused, Warned };

struct CcpBadRow {
    const char *Name;
    const char *Key, *Value;
    tOutcome Outcome;
    const char *Message; // regex of the one message
    bool SetUp;          // the ECU is set up and measures
    std::function<void()> Check;
};

// A row prints as its name in gtest's output, not as its raw bytes.
void PrintTo(const CcpBadRow &r, std::ostream *os)
{
    *os << r.Name;
}

class CcpBadParams : public CcpFixture, public ::testing::WithParamInterface<CcpBadRow> {
  protected:
    void SetUp() override
    {
        CcpFixture::SetUp();
        usepath(CcpDirect);
    }
};

TEST_P(CcpBadParams, IsNamedWithFileKeyAndValue)
{
    const CcpBadRow &r = GetParam();
    Keys = {{r.Key, r.Value}};
    start();
    ASSERT_EQ(Reports.size(), 1u) << (Reports.empty() ? "no message" : Reports[1]);
    EXPECT_TRUE(std::regex_search(Reports[0], std::regex(r.Message))) << Reports[0];
    EXPECT_NE(Reports[0].find((Dir / "CCP1").string()), std::string::npos) << "the file named";
    if (r.Check) r.Check();
    if (!r.SetUp) {
        EXPECT_TRUE(VK_CCP_Num == 0 || ecu().Ccp == nullptr);
        // the GUI's connect reaches no ECU and says so
        gui(0x0001);
        cycle(3);
        ASSERT_EQ(Reports.size(), 2u);
        EXPECT_NE(Reports[1].find("CCP: invalid ECU #0"), std::string::npos) << Reports[1];
        return;
    }
    ASSERT_NE(ecu().Ccp, nullptr);
    ASSERT_TRUE(connectAndProgram());
    gui(0x4500);
    cycle(3);
    ASSERT_EQ(ecu().State, CCPState_Running);
    for (int k = 0; k < 10; k++) ecuEvent();
    EXPECT_EQ(ecu().State, CCPState_Running) << "no DAQ time-out";
    EXPECT_EQ(quant("CCP.M.Twice"), 2.0 * Counter);
    EXPECT_FALSE(std::isnan(quant("CCP.M.Sine")));
    EXPECT_EQ(Reports.size(), 1u) << Reports.back();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CcpBadParams,
    ::testing::Values(
        CcpBadRow{"CroBeyondStandardIds", "ECU.0.CAN_ID_CRO", "0x800", Refused,
                  "^1: CCP ECU 0 \\(DemoECU\\): '.*', key 'ECU.0.CAN_ID_CRO': identifier '0x800' beyond 0x7FF "
                  "\\(0x1FFFFFFF with bit 31 for an extended frame\\), ECU not set up$",
                  false, nullptr},
        CcpBadRow{"DtoBeyondExtendedIds", "ECU.0.CAN_ID_DTO", "0xA0000701", Refused,
                  "key 'ECU.0.CAN_ID_DTO': identifier '0xA0000701' beyond", false, nullptr},
        // (the old reader took the leading digits of a number with a tail: the DTO 0, an ECU set up)
        CcpBadRow{"DtoWithATail", "ECU.0.CAN_ID_DTO", "0x70g", Refused,
                  "^1: CCP ECU 0 \\(DemoECU\\): '.*', key 'ECU.0.CAN_ID_DTO': identifier '0x70g' is no whole number, "
                  "ECU not set up$",
                  false, nullptr},
        CcpBadRow{"CroEqualsDto", "ECU.0.CAN_ID_CRO", "0x701", Refused,
                  "^1: CCP ECU 0 \\(DemoECU\\): '.*': CAN_ID_CRO and CAN_ID_DTO are both 0x701, ECU not set up$", false,
                  nullptr},
        CcpBadRow{"DaqTimeoutWord", "ECU.0.DAQ_Timeout", "sometimes", Refused,
                  "^1: CCP ECU 0 \\(DemoECU\\): '.*', key 'ECU.0.DAQ_Timeout': 'sometimes' is none of enabled, disabled "
                  "and a factor of 1 to 1000, taken as enabled \\(3\\)$",
                  true, [] { EXPECT_EQ(VK_CCP[0].DaqTimeoutFac, 3); }},
        CcpBadRow{"NegativeSampleRate", "ECU.0.SampleRateMin", "-10", Refused,
                  "^1: CCP ECU 0 \\(DemoECU\\): '.*', key 'ECU.0.SampleRateMin': -10 ms refused \\(at least 1\\), 1 ms "
                  "taken$",
                  true, [] { EXPECT_EQ(VK_CCP[0].Ccp->SampleRateMin, 1); }},
        CcpBadRow{"NegativeEcuCount", "nECU", "-1", Warned, "^1: CCP: '.*', key 'nECU': -1 ECUs, taken as none$", false,
                  [] { EXPECT_EQ(VK_CCP_Num, 0); }}),
    [](const auto &info) { return std::string(info.param.Name); });

} // namespace
