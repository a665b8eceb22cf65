// I/O configurations and calibration helpers: selections built from option values (with the
// default, "none" and unknown names), the listing of names, and raw/physical conversions with
// limits, reciprocal values and missing entries; the CAN I/O's keys refused with their messages.
#include "app/IO.h"

#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "cosim/canif/CANIf.h"
#include "cosim/vbus/VK_vBUS.h"
#include "infofile/Info.h"
#include "tests/common/FreePorts_TestUtil.h"

#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

class IOConfTest : public ::testing::Test {
  protected:
    static inline std::vector<std::string> Errors;
    static int hook(int errClass, const char *text, int kind)
    {
        if (kind == LogKind_Err)
            Errors.push_back(std::to_string(errClass) + ": " + (text ? text : ""));
        return 1;
    }
    void SetUp() override
    {
        Errors.clear();
        LogInitSingleThread(LOG_BUFFER_NAME);
        LogOutputHook = hook;
        IO_Init_First();
    }
    void TearDown() override
    {
        LogOutputHook = nullptr;
        IO_SetConfigurations(nullptr);
        LogEmpty();
        LogCleanup();
    }
    // The selection after the user project's default and the option values, as listed.
    std::string select(std::vector<const char *> values)
    {
        IO_SelectDefault("default");
        for (const char *v : values)
            if (IO_Select(v) != 0) break;
        return IO_ListNames(nullptr, 1);
    }
};

struct SelectCase {
    std::vector<const char *> values;
    const char *listed; // IO_ListNames(NULL, 1)
    int none, can, flexray, count;
};

void PrintTo(const SelectCase &c, std::ostream *os)
{
    *os << '"' << c.listed << '"';
}

class IOConfSelect : public IOConfTest, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(IOConfSelect, Selection)
{
    const SelectCase c = GetParam();
    EXPECT_EQ(select(c.values), c.listed);
    EXPECT_EQ(IO_None, c.none);
    EXPECT_EQ(IO_CAN_IF, c.can);
    EXPECT_EQ(IO_FlexRay, c.flexray);
    EXPECT_EQ(IO_CountSelected(), c.count);
}

INSTANTIATE_TEST_SUITE_P(Options, IOConfSelect,
                         ::testing::Values(SelectCase{{}, "default", 0, 0, 0, 0},
                                           SelectCase{{"none"}, "none", 1, 0, 0, 0},
                                           SelectCase{{"can,flexray"}, "can flexray", 0, 1, 1, 2},
                                           SelectCase{
                                               {"can", "flexray"}, "can flexray", 0, 1, 1, 2},
                                           SelectCase{{"can,,flexray"}, "can flexray", 0, 1, 1, 2},
                                           SelectCase{{"none,can"}, "can", 0, 1, 0, 1},
                                           SelectCase{{"can,none"}, "none", 1, 0, 0, 0},
                                           SelectCase{{"default,can"}, "can", 0, 1, 0, 1}),
                         // Names like "can_flexray" instead of the record's bytes.
                         [](const ::testing::TestParamInfo<SelectCase> &info) {
                             std::string name = std::to_string(info.index);
                             for (const char *v : info.param.values) {
                                 name += '_';
                                 for (const char *p = v; *p; ++p)
                                     name += std::isalnum((unsigned char)*p) ? *p : 'x';
                             }
                             return name;
                         });

TEST_F(IOConfTest, UnknownNameClearsTheSelection)
{
    EXPECT_EQ(select({"can, flexray"}), "none");
    EXPECT_EQ(IO_CAN_IF, 0) << "nothing stays selected";
    EXPECT_EQ(Errors, std::vector<std::string>{"1: Unknown I/O configuration ' flexray'. "
                                               "Possible values: none can flexray default"});
}

TEST_F(IOConfTest, ListingAndLookUp)
{
    select({"can"});
    EXPECT_STREQ(IO_ListNames(nullptr, 0), "none can flexray");
    char buf[256];
    IO_SelectNone();
    IO_None = 0;
    EXPECT_STREQ(IO_ListNames(buf, 1), "") << "a caller's buffer shows an empty selection";
    EXPECT_STREQ(IO_ListNames(nullptr, 1), "default");
    ASSERT_NE(IO_LookupConfig("flexray"), nullptr);
    EXPECT_STREQ(IO_LookupConfig("flexray")->Description, "FlexRay communication");
    EXPECT_EQ(IO_LookupConfig("Can"), nullptr) << "names compare exactly";
    EXPECT_STREQ(IO_GetDefault(), "default");
}

TEST_F(IOConfTest, DefaultSelection)
{
    // Applied at once when nothing was selected; later names add to it.
    IO_SelectDefault("can");
    EXPECT_EQ(IO_CAN_IF, 1);
    EXPECT_EQ(IO_Select("flexray"), 0);
    EXPECT_EQ(IO_CAN_IF, 1);
    EXPECT_EQ(IO_FlexRay, 1);

    // Set after a selection: kept for later, and the next selection drops the current one.
    IO_SetConfigurations(IOConfiguration);
    IO_Select("flexray");
    IO_SelectDefault("can");
    EXPECT_EQ(IO_CAN_IF, 0);
    EXPECT_EQ(IO_FlexRay, 1);
    EXPECT_EQ(IO_Select("default"), 0);
    EXPECT_EQ(IO_CAN_IF, 1);
    EXPECT_EQ(IO_FlexRay, 0);

    // A default that names "default" itself is expanded once.
    IO_SetConfigurations(IOConfiguration);
    EXPECT_EQ(IO_SelectDefault("default,can"), 0);
    EXPECT_EQ(IO_CAN_IF, 1);
}

TEST_F(IOConfTest, CoreTableHasOnlyNone)
{
    IO_SetConfigurations(nullptr);
    EXPECT_EQ(IO_GetConfigurations(), IOConfigsDefault);
    EXPECT_EQ(IO_Select("can"), 1);
    Errors.clear();
    EXPECT_STREQ(IO_ListNames(nullptr, 0), "none");
}

TEST_F(IOConfTest, CalibrationWithLimits)
{
    tInfo *inf = InfoNew();
    InfoSetStr(inf, "Cal.In", "0 100 0.5 10 0");
    tCal cal;
    EXPECT_EQ(iGetCal(inf, "Cal.In", &cal, 0), 5);
    EXPECT_FLOAT_EQ(CalIn(&cal, 30), 10);
    EXPECT_FLOAT_EQ(CalInF(&cal, 300), 100) << "limited";
    EXPECT_FLOAT_EQ(cal.ObsMax, 145) << "the value seen before limiting";
    EXPECT_FLOAT_EQ(CalOutF(&cal, 50), 110);
    EXPECT_EQ(CalOut(&cal, 50.9f), 111);

    InfoSetStr(inf, "Cal.Inv", "0 1000 2 0 1");
    iGetCal(inf, "Cal.Inv", &cal, 0);
    EXPECT_FLOAT_EQ(CalInF(&cal, 0.25f), 2);
    EXPECT_FLOAT_EQ(CalOutF(&cal, 2), 0.25f);

    // the numbers as the readers take them: a tail or a sixth word is no entry
    for (const char *entry : {"0 100 0.5 10 1x", "0 100 0.5x 10 1", "0 100 0.5 10 1 7"}) {
        SCOPED_TRACE(entry);
        InfoSetStr(inf, "Cal.Bad", entry);
        EXPECT_EQ(iGetCal(inf, "Cal.Bad", &cal, 0), -1);
        EXPECT_EQ(Errors, std::vector<std::string>{"1: Invalid calibration parameter entry 'Cal.Bad'"});
        Errors.clear();
    }
    // a comment behind the entry is none of its words
    InfoSetStr(inf, "Cal.Note", "0 100 0.5 10 0 # volts to per cent");
    EXPECT_EQ(iGetCal(inf, "Cal.Note", &cal, 0), 5);
    EXPECT_FLOAT_EQ(cal.Offset, 10);
    EXPECT_EQ(Errors, std::vector<std::string>{});
    InfoSetStr(inf, "Cal.Exp", "0 1e3 5e-1 0x0A 1.0");
    EXPECT_EQ(iGetCal(inf, "Cal.Exp", &cal, 0), 5);
    EXPECT_FLOAT_EQ(cal.LimMax, 1000);
    EXPECT_FLOAT_EQ(cal.Offset, 10);
    EXPECT_EQ(cal.Inverse, 1);

    InfoSetStr(inf, "Cal.Short", "0 10");
    iGetCal(inf, "Cal.Short", &cal, 0);
    EXPECT_FLOAT_EQ(cal.LimMax, 10) << "what was read stays";
    EXPECT_FLOAT_EQ(cal.Factor, 1);
    EXPECT_EQ(Errors,
              std::vector<std::string>{"1: Invalid calibration parameter entry 'Cal.Short'"});
    Errors.clear();
    InfoDelete(inf);
}

TEST_F(IOConfTest, MissingCalibrationEntries)
{
    tCal cal;
    EXPECT_EQ(iGetCal(nullptr, "Cal.X", &cal, 1), 0);
    EXPECT_FLOAT_EQ(CalInF(&cal, -12345), -12345) << "optional: identity, no limits";
    iGetCal(nullptr, "Cal.X", &cal, 0);
    EXPECT_FLOAT_EQ(CalInF(&cal, 3), 1e37f) << "required: the limits stay crossed";
    EXPECT_EQ(Errors, std::vector<std::string>{"1: Missing calibration parameter entry 'Cal.X'"});
    Errors.clear();
    EXPECT_EQ(LimitInt(7.9, 0, 5), 5);
    EXPECT_EQ(LimitInt(-2.7, -2, 5), -2);
    EXPECT_EQ(LimitInt(-7.5, -10, 5), -7);
}

// With "can", a heartbeat that names no interface, an identifier beyond 11 bits, no number or a
// period of 0, and a bus that cannot reach the program it names, each fail the I/O's start with
// the key and what it expects.
TEST_F(IOConfTest, CANKeysThatCannotBeServedFailTheStartWithTheKey)
{
    // CAN_A of a module not present (slot -1): a User interface needs its driver library
    // otherwise, and the keys here need only an interface of that alias.
    const std::string file = "/tmp/vtx-ioconf-can-" + std::to_string(getpid());
    std::ofstream(file) << "#INFOFILE1.1 - Do not remove this line!\n"
                           "FileIdent = Vantorix-CANIfParameters 2\n"
                           "CAN.0 = -1 User\nCAN.0.Channel.0 = CAN_A\nCAN.0.Channel.0.Config = 500000\n";
    tInfo *saved = SimCore.ECUParam;
    tInfo *ecu = SimCore.ECUParam = InfoNew();
    InfoSetStr(ecu, "CANIfParameters", file.c_str());
    CANIf_Init_First();
    ASSERT_EQ(CANIf_Param_Get(ecu, nullptr), 0);
    IO_Select("can");
    // (the numbers whole ones as the readers take them: a tail, a sign below the range or a
    // fourth word is none)
    const char *const badHeartbeats[] = {"CAN_X 0x100",  "CAN_A 0x800",    "CAN_A one",        "CAN_A 0x100 0",
                                         "CAN_A 0x100 5x", "CAN_A 0x100 -1", "CAN_A 256 10 20", "CAN_A 256x"};
    for (const char *hb : badHeartbeats) {
        SCOPED_TRACE(hb);
        Errors.clear();
        InfoSetStr(ecu, "IO.CAN.Heartbeat", hb);
        EXPECT_EQ(IO_Init_Finalize(), -1);
        EXPECT_EQ(Errors.size(), 1u);
        if (Errors.size() != 1u) continue;
        EXPECT_EQ(Errors[0], std::string("1: IO: Invalid heartbeat '") + hb +
                                 "', key 'IO.CAN.Heartbeat' (expected '<alias> <identifier up to "
                                 "0x7ff> [<period in cycles>]')");
    }
    // An identifier and a period written with a point and an exponent are 256 and 10: the
    // frames sent on the interface say so (a stand-in send of the interface counts them).
    static std::vector<std::pair<unsigned, uint64_t>> sent; // (identifier, cycle) of each frame
    sent.clear();
    InfoSetStr(ecu, "IO.CAN.Heartbeat", "CAN_A 256.0 1e1");
    EXPECT_EQ(IO_Init_Finalize(), 0);
    tCANIf *canA = CANIf_GetIf(CANIf_GetIfNum("CAN_A"));
    ASSERT_NE(canA, nullptr);
    const tCANIf_Funcs funcs = canA->Funcs;
    const unsigned state = canA->State;
    canA->Funcs.Send = [](int, int, tCAN_Msg *m) {
        sent.emplace_back(m->Id, SimCore.CycleCount);
        return 0;
    };
    canA->State |= 1;
    const uint64_t cycles = SimCore.CycleCount;
    for (SimCore.CycleCount = 0; SimCore.CycleCount < 100; SimCore.CycleCount++)
        IO_Out(static_cast<unsigned>(SimCore.CycleCount));
    SimCore.CycleCount = cycles;
    canA->Funcs = funcs;
    canA->State = state;
    ASSERT_EQ(sent.size(), 10u);
    for (size_t i = 0; i < sent.size(); i++) {
        EXPECT_EQ(sent[i].first, 256u);
        EXPECT_EQ(sent[i].second, 10 * i);
    }
    InfoSetStr(ecu, "IO.CAN.Heartbeat", "CAN_A 0x100 10");
    EXPECT_EQ(IO_Init_Finalize(), 0);
    Errors.clear();
    InfoSetStr(ecu, "IO.CAN.Heartbeat", "CAN_A 0x100 10 # every 10 ms"); // a comment is no word of it
    EXPECT_EQ(IO_Init_Finalize(), 0);
    EXPECT_EQ(Errors, std::vector<std::string>{});
    for (const char *bus : {"127.0.0.1 2000x", "127.0.0.1 70000", "127.0.0.1 2000 3000"}) {
        SCOPED_TRACE(bus);
        InfoSetStr(ecu, "IO.vBUS.2.Connect", bus);
        Errors.clear();
        EXPECT_EQ(IO_Init_Finalize(), -1);
        EXPECT_EQ(Errors, std::vector<std::string>{std::string("1: IO: Invalid virtual bus '") + bus +
                                                   "', key 'IO.vBUS.2.Connect' (expected '<host> [<port>]')"});
    }
    const std::string closed = "127.0.0.1 " + std::to_string(freePortBlock(1));
    // (a comment behind host and port is none of its words: the connect is tried, and the value
    // named without it)
    for (const std::string &bus : {closed, closed + " # the other program"}) {
        SCOPED_TRACE(bus);
        InfoSetStr(ecu, "IO.vBUS.2.Connect", bus.c_str());
        Errors.clear();
        EXPECT_EQ(IO_Init_Finalize(), -1);
        EXPECT_EQ(Errors, std::vector<std::string>{"1: IO: Cannot connect virtual bus 2 to the program on '" +
                                                   closed + "', key 'IO.vBUS.2.Connect'"});
    }
    IO_Cleanup();
    VK_vBUS_Cleanup();
    CANIf_Cleanup();
    InfoDelete(ecu);
    SimCore.ECUParam = saved;
    unlink(file.c_str());
}

// An ECU whose CCP.CANIf names no interface of the layer fails its attachment naming the alias,
// its file, the CANIfParameters file and the interfaces there are.
TEST_F(IOConfTest, ACcpInterfaceNotFoundIsNamedWithTheInterfacesThereAre)
{
    const std::string file = "/tmp/vtx-ioconf-ccp-" + std::to_string(getpid());
    std::ofstream(file) << "#INFOFILE1.1 - Do not remove this line!\n"
                           "FileIdent = Vantorix-CANIfParameters 2\n"
                           "CAN.0 = -1 User\nCAN.0.Channel.0 = CAN_A\nCAN.0.Channel.0.Config = 500000\n"
                           "CAN.0.Channel.1 = CAN_B\nCAN.0.Channel.1.Config = 500000\n";
    tInfo *ecu = InfoNew();
    InfoSetStr(ecu, "CANIfParameters", file.c_str());
    CANIf_Init_First();
    ASSERT_EQ(CANIf_Param_Get(ecu, nullptr), 0);
    InfoSetStr(ecu, "CCP.CANIf", "CAN_X");
    EXPECT_EQ(IO_CcpAttach(ecu), -1);
    EXPECT_EQ(Errors, std::vector<std::string>{"1: CCP: CAN interface 'CAN_X' of the key CCP.CANIf, file '', not "
                                               "found among the interfaces of " + file + " (CAN_A, CAN_B)"});
    CANIf_Cleanup();
    InfoDelete(ecu);
    unlink(file.c_str());
}

} // namespace
