// The CAN interface parameter file: what each kind's entries give the interface record, the
// filters and aliases, the layer's settings, the restart on an unchanged and a changed file,
// and every message of bad input with its result code.
#include "tests/cosim/canif/CANIf_TestUtil.h"

#include "cosim/canif/CANIf_Internal.h"

#include <cmath>
#include <functional>
#include <sys/stat.h>
#include <utime.h>

namespace {

// Drives the reader of the parameter file through process-wide state: the interface table
// CANIf_Mgr, the settings CANIf_Settings and the messages collected in Reports. The table-driven
// tests hand a row's text to read(), compare result code, table and Reports, then call
// CANIf_Cleanup and CANIf_Init_First so that the next row starts from an empty table. Two tests
// change the working directory and one the environment variable CANIF; they put these back before
// their first check, so a failed assertion leaves nothing behind for the tests after them. The
// last test takes the opposite way and keeps the table across a restart, to show what survives it.
class CANIfParam : public CANIfFixture {};

// A row of good input: body is the text of the parameter file, and it has to give exactly one
// interface, which check then looks at.
struct tParamCase {
    const char *name;
    const char *body;
    // An ASSERT inside check leaves the lambda alone, not the test: the loop still compares the
    // reports and cleans up after it.
    std::function<void(const tCANIf *)> check;
    const char *warning; // a warning the case gives, or nullptr for none
};

TEST_F(CANIfParam, EachKindsEntriesFillTheInterface)
{
    const tParamCase cases[] = {
        {"PCAN, five numbers: f_clock and the prescaler it gives",
         "CAN.0 = 2 PCAN\nCAN.0.Channel.0 = P\nCAN.0.Channel.0.Config = 500000 13 2 1 80\n",
         [](const tCANIf *c) {
             // The fifth number of Config is the clock in MHz, so 80 becomes 80000000 in f_clock.
             EXPECT_EQ(c->Module, CANIfMod_PCAN);
             EXPECT_EQ(c->Slot, 2);
             EXPECT_EQ(c->f_clock, 80000000);
             // 80 MHz / ((13 + 2 + 1) x 500 kbit/s) = 10
             EXPECT_EQ(c->nom_brp, 10);
         },
         nullptr},
        {"PCAN, a sixth number other than the prescaler: kept, with a warning",
         "CAN.0 = 2 PCAN\nCAN.0.Channel.0 = P\nCAN.0.Channel.0.Config = 500000 13 2 1 80 8\n",
         [](const tCANIf *c) { EXPECT_EQ(c->nom_brp, 8); },
         "1: CANIf: PCAN Prescaler mismatch: Expected 10, got 8\n"},
        {"PCAN FD, four numbers: the data prescaler and CAN FD",
         "CAN.0 = 2 PCAN\nCAN.0.Channel.0 = P\nCAN.0.Channel.0.Config = 500000 13 2 1 80\n"
         "CAN.0.Channel.0.ConfigFD = 2000000 7 2 1\n",
         [](const tCANIf *c) {
             EXPECT_EQ(c->data_brp, 4); // 80 MHz / (10 x 2 Mbit/s)
             // No entry says "CAN FD" outright: here a ConfigFD key that could be read sets the
             // flag.
             EXPECT_EQ(c->CANFD_Flag, 1);
         },
         nullptr},
        {"Vector device VN1630 on slot 0",
         "CAN.0 = 0 VN1630\nCAN.0.Channel.0 = V\nCAN.0.Channel.0.Config = 500000 13 2 1\n",
         [](const tCANIf *c) {
             // The kind's name alone settles Module and HwType here; the slot in front of it
             // becomes HwIndex, and HwSN stays 0 because no serial number is given.
             EXPECT_EQ(c->Module, 20060);
             EXPECT_EQ(c->HwType, 57u);
             EXPECT_EQ(c->HwIndex, 0u);
             EXPECT_EQ(c->HwSN, 0u);
         },
         nullptr},
        {"Vector by serial number",
         "CAN.0 = 1 VectorSN 123456\nCAN.0.Channel.0 = V\nCAN.0.Channel.0.Config = 500000\n",
         [](const tCANIf *c) {
             // With a serial number the device is told by HwSN, so HwType stays 0, while the slot
             // 1 still goes to HwIndex.
             EXPECT_EQ(c->Module, CANIfMod_VectorSN);
             EXPECT_EQ(c->HwSN, 123456u);
             EXPECT_EQ(c->HwType, 0u);
             EXPECT_EQ(c->HwIndex, 1u);
         },
         nullptr},
        {"SVB: network, configuration, CAN FD without timing",
         "CAN.0 = Net1 SVB /cfg/bus.svb\nCAN.0.Channel.3 = S\n",
         [](const tCANIf *c) {
             // This kind has a network name where others have a slot number, and it is read
             // without a Config key; the same omission on vCAN is refused with -5 in the table of
             // bad input.
             EXPECT_EQ(c->Module, CANIfMod_SVB);
             EXPECT_STREQ(c->DevName, "Net1");
             EXPECT_STREQ(c->SVBConfig, "/cfg/bus.svb");
             EXPECT_EQ(c->CANFD_Flag, 1);
             EXPECT_EQ(c->Slot, 0); // the interface number until the controller is opened
             // The channel is the number in the key (Channel.3), not the position in the table,
             // where this interface is number 0.
             EXPECT_EQ(c->Channel, 3);
         },
         nullptr},
        {"vCAN with CAN FD: data bit rate, sample point, ISO",
         "CAN.0 = 1 vCAN\nCAN.0.Channel.2 = F\nCAN.0.Channel.2.Config = 250000 1 70\n"
         "CAN.0.Channel.2.ConfigFD = 2000000 80 0\n",
         [](const tCANIf *c) {
             EXPECT_EQ(c->Module, CANIfMod_vCAN);
             // The order of the fields is what counts here: "250000 1 70" is bit rate, termination
             // and sample point, while "2000000 80 0" is data bit rate, sample point and ISO,
             // without a termination between them. The values all differ from one another within a
             // line, so two swapped fields would show.
             EXPECT_EQ(c->Baudrate, 250000);
             EXPECT_EQ(c->Termination, 1);
             EXPECT_EQ(c->SamplePoint, 70);
             EXPECT_EQ(c->FD_Baudrate, 2000000);
             EXPECT_EQ(c->FD_SamplePoint, 80);
             EXPECT_EQ(c->ISO, 0);
             EXPECT_EQ(c->CANFD_Flag, 1);
         },
         nullptr},
        // (CQ7 and PXI with the global driver library: only a driver library serves them)
        {"CQ7: its defaults and expert settings",
         "CANIf.LibPath = " LOOPBACK_PATH "\nCAN.0 = 0 CQ7\nCAN.0.Channel.0 = Q\nCAN.0.Channel.0.Config = 500000\n"
         "CAN.0.Channel.0.Config.Expert = 1 2 32\n",
         [](const tCANIf *c) {
             // SJW and SamplePoint are defaults, as Config gives the bit rate alone. The expert
             // line "1 2 32" fills IsQuiet, nTxRepeat and BufsizeTx in this order, and BufsizeRx,
             // for which it has no fourth number, keeps its default 16.
             EXPECT_EQ(c->SJW, 4);
             EXPECT_EQ(c->SamplePoint, 65);
             EXPECT_EQ(c->IsQuiet, 1);
             EXPECT_EQ(c->nTxRepeat, 2);
             EXPECT_EQ(c->BufsizeTx, 32);
             EXPECT_EQ(c->BufsizeRx, 16);
         },
         nullptr},
        {"Filters: two numbers alone are std, ext, can; flags by comma and blank",
         "CAN.0 = 0 vCAN\nCAN.0.Channel.0 = A\nCAN.0.Channel.0.Config = 500000\n"
         "CAN.0.Channel.0.IdFilter:\n\t256 15\n\t256 15 canfd, ext\n\t-1 -1 STD,can\n",
         [](const tCANIf *c) {
             // Has to be an ASSERT: the lines below index three filters, and with fewer of them
             // they would read entries that were never filled.
             ASSERT_EQ(c->nIdFilters, 3); // a line of one number is refused (BadInput...)
             EXPECT_EQ(c->IdFilters[0].ID, 256);
             EXPECT_EQ(c->IdFilters[0].NumIds, 15);
             // Matchcode is a set of bits. This line without flags is std, ext and can and gives
             // 7; the third, "STD,can", gives 5, so ext is worth 2; the second, "canfd, ext",
             // gives 10, so canfd is worth 8. The third line also shows that upper case is taken
             // and that -1 passes as a number here.
             EXPECT_EQ(c->IdFilters[0].Matchcode, 7u);
             EXPECT_EQ(c->IdFilters[1].Matchcode, 10u);
             EXPECT_EQ(c->IdFilters[2].Matchcode, 5u);
         },
         nullptr},
        {"No alias: can_<number>, with a warning",
         "CAN.0 = 0 vCAN\nCAN.0.Channel.0 = \nCAN.0.Channel.0.Config = 500000\n",
         [](const tCANIf *c) { EXPECT_STREQ(c->Alias, "can_0"); },
         "1: CANIf: No alias defined for CAN Interface #0 (module vCAN, slot 0, channel 0). "
         "Setting alias to can_0"},
        {"No alias on PXI: the device name, silently",
         "CANIf.LibPath = " LOOPBACK_PATH "\nCAN.0 = PXI1Slot2 PXI8512\nCAN.0.Channel.0 = \nCAN.0.Channel.0.Config = 500000\n",
         [](const tCANIf *c) {
             EXPECT_STREQ(c->Alias, "PXI1Slot2");
             // Tq is -1 when the timing line does not give it, so -1 has to be read as "not set"
             // and not as a duration.
             EXPECT_EQ(c->Tq, -1);
         },
         nullptr},
        {"A channel listed with a leading zero reads its keys under that text",
         "CAN.0 = 0 vCAN\nCAN.0.Channel.07 = Z\nCAN.0.Channel.07.Config = 125000\n",
         [](const tCANIf *c) {
             // The Config key is looked up under the channel's text as written, "07"; looked up
             // under the number 7 it would not be found, and the interface would be refused for
             // missing timing.
             EXPECT_STREQ(c->Alias, "Z");
             EXPECT_EQ(c->Channel, 7);
             EXPECT_EQ(c->Baudrate, 125000);
         },
         nullptr},
    };
    for (const tParamCase &k : cases) {
        SCOPED_TRACE(k.name);
        Reports.clear();
        ASSERT_EQ(read(k.body), 0);
        // Ends the test rather than the row, because the lines below read entries 0 and 1 of the
        // table.
        ASSERT_EQ(CANIf_Mgr.nIfs, 1);
        EXPECT_EQ(CANIf_Mgr.Ifs[1], nullptr); // the table ends with a null
        ASSERT_NE(CANIf_Mgr.Ifs[0], nullptr);
        k.check(CANIf_Mgr.Ifs[0]);
        // The whole report is compared here, line end included, unlike the tables of bad input,
        // which look for a part of it. A changed word in one of these warnings has to be changed
        // in its row too.
        if (k.warning == nullptr)
            EXPECT_TRUE(Reports.empty()) << Reports[0];
        else
            EXPECT_EQ(Reports, std::vector<std::string>{k.warning});
        // Without this pair the interface of one row would still be in the table at the next,
        // where exactly one is expected.
        CANIf_Cleanup();
        CANIf_Init_First();
    }
}

TEST_F(CANIfParam, SettingsComeFromTheFileAndTheFramePrintFollowsItsSwitches)
{
    ASSERT_EQ(read("CANIf.LogFrames.Rx = 1\nCANIf.DeclQuants = 1\n"
                   "CAN.0 = 0 vCAN\nCAN.0.Channel.0 = A\nCAN.0.Channel.0.Config = 500000\n"),
              0);
    // The file sets LogFrames.Rx and leaves out the other two switches: Rx turns on the common
    // switch LogFrames, but not Tx.
    EXPECT_EQ(CANIf_Settings.LogFramesRx, 1);
    EXPECT_EQ(CANIf_Settings.LogFrames, 1); // on without its own key
    EXPECT_EQ(CANIf_Settings.LogFramesTx, 0);
    EXPECT_EQ(CANIf_Settings.DeclQuants, 1);
}

TEST_F(CANIfParam, TheEnvironmentSetsTheDefaultsOnlyWithItsLetterL)
{
    // In the first row each letter behind the l turns on one switch: T for Tx, R for Rx, C for
    // channels, d for the quantities. The second row has three of these letters but no l, and
    // everything stays 0. The third shows that l with R leaves the others off.
    const struct {
        const char *env;
        int frames, tx, rx, channels, quants;
    } cases[] = {{"lTRCd", 1, 1, 1, 1, 1}, {"TRC", 0, 0, 0, 0, 0}, {"lR", 1, 0, 1, 0, 0}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.env);
        // Cleared by hand, since the first row turns on every switch checked here and the second
        // expects them all at 0.
        CANIf_Settings = tCANIf_Settings{};
        // Set before CANIf_Init_First, the call that turns the variable into defaults; set after
        // it, the row would see none of its letters.
        setenv("CANIF", k.env, 1);
        CANIf_Init_First();
        unsetenv("CANIF");
        EXPECT_EQ(CANIf_Settings.LogFrames, k.frames);
        EXPECT_EQ(CANIf_Settings.LogFramesTx, k.tx);
        EXPECT_EQ(CANIf_Settings.LogFramesRx, k.rx);
        EXPECT_EQ(CANIf_Settings.LogChannels, k.channels);
        EXPECT_EQ(CANIf_Settings.DeclQuants, k.quants);
    }
}

struct tBadCase {
    const char *name;
    const char *body; // nullptr: the file is not there
    // In these rows the code tells which entry failed: -1 the file or its list of modules, -4 a
    // module entry, -5 the timing, -6 the CAN FD timing, -7 a filter line, -8 a driver library.
    int rc;
    std::vector<std::string> reports; // each a part of one report, in order
};

TEST_F(CANIfParam, BadInputIsRefusedWithItsMessage)
{
    // Several rows expect a detail first and the refusal naming the interface after it. The
    // prescaler rows make the divisor zero, for example 0 + (-1) + 1 = 0 for "500000 0 -1 1 80":
    // the expected prescaler is then reported as 0 and the entry refused, with no division by
    // zero. The row of kind Vector also gets a message on its identifier, but reading goes on, and
    // the code -6 comes from the short CAN FD line.
    const tBadCase cases[] = {
        {"no file", nullptr, -1, {"1: CAN Interface Parameters file '"}},
        {"no module (a file cut short after its settings)", "CANIf.LogChannels = 1\n", -1,
         {"1: CANIf_Param_Get: No CAN channels are configured in file '"}},
        {"a filter line of one number",
         "CAN.0 = 0 vCAN\nCAN.0.Channel.0 = A\nCAN.0.Channel.0.Config = 500000\nCAN.0.Channel.0.IdFilter:\n\t7\n", -7,
         {"1: CANIf_Param_Get: Cannot add CAN Interface 'A': filter line '7' of key 'CAN.0.Channel.0.IdFilter', file '"}},
        {"a module entry of one word", "CAN.0 = 0\nCAN.0.Channel.0 = A\n", -4,
         {"1: CANIf_Param_Get: Cannot add CAN Interface: CAN.0 = 0 is invalid\n"}},
        {"a slot that is no number", "CAN.0 = one vCAN\nCAN.0.Channel.0 = A\n", -4,
         {"1: CANIf_Param_Get: Cannot add CAN Interface: CAN.0 = one vCAN is invalid\n"}},
        {"PCAN with three numbers",
         "CAN.0 = 2 PCAN\nCAN.0.Channel.0 = P\nCAN.0.Channel.0.Config = 500000 13 2\n", -5,
         {"1: CANIf: Invalid PCAN confguration: Expected min. 5 parameters, got 3\n",
          "1: CANIf_Param_Get: Cannot add CAN Interface 'P': CAN.0.Channel.0.Config = 500000 13 2' "
          "is invalid\n"}},
        {"PCAN whose segments sum to nothing",
         "CAN.0 = 2 PCAN\nCAN.0.Channel.0 = P\nCAN.0.Channel.0.Config = 500000 0 -1 1 80\n", -5,
         {"1: CANIf: PCAN Prescaler mismatch: Expected 0, got 0\n",
          "CAN.0.Channel.0.Config = 500000 0 -1 1 80' is invalid"}},
        {"PCAN at 0 bit/s", "CAN.0 = 2 PCAN\nCAN.0.Channel.0 = P\nCAN.0.Channel.0.Config = 0 13 2 1 80\n",
         -5, {"PCAN Prescaler mismatch", "is invalid"}},
        {"PCAN FD at 0 bit/s",
         "CAN.0 = 2 PCAN\nCAN.0.Channel.0 = P\nCAN.0.Channel.0.Config = 500000 13 2 1 80\n"
         "CAN.0.Channel.0.ConfigFD = 0 7 2 1\n",
         -6,
         {"1: CANIf: PCAN FD Prescaler mismatch: Expected 0, got 0\n",
          "CAN.0.Channel.0.ConfigFD = 0 7 2 1 is invalid"}},
        {"Vector FD with three numbers",
         "CAN.0 = 0 Vector\nCAN.0.Channel.0 = V\nCAN.0.Channel.0.Config = 500000\n"
         "CAN.0.Channel.0.ConfigFD = 2000000 7 2\n",
         -6,
         {"1: Unknown CANIF_Identifier",
          "1: CANIf: Invalid VectorIO FD confguration: Expected 5 parameters, got 3\n",
          "CAN.0.Channel.0.ConfigFD = 2000000 7 2 is invalid"}},
        {"blank timing", "CAN.0 = 0 vCAN\nCAN.0.Channel.0 = A\nCAN.0.Channel.0.Config =   \n", -5,
         {"1: CANIf_Param_Get: Cannot add CAN Interface 'A': CAN.0.Channel.0.Config = ' is invalid\n"}},
        {"timing that is no number", "CAN.0 = 0 vCAN\nCAN.0.Channel.0 = A\nCAN.0.Channel.0.Config = fast\n",
         -5, {"CAN.0.Channel.0.Config = fast' is invalid"}},
        {"no timing", "CAN.0 = 0 vCAN\nCAN.0.Channel.0 = A\n", -5,
         {"1: No entry 'CAN.0.Channel.0.Config', file '"}},
        {"a driver library named but not there",
         "CAN.0 = 0 User\nCAN.0.Channel.0 = A\nCAN.0.Channel.0.Config = 500000\n"
         "CAN.0.Channel.0.LibPath = nowhere/libnone.so\n",
         -8, {"1: CANIf: Shared Library 'nowhere/libnone.so' not found (CAN Interface 'A', key 'CAN.0.Channel.0.LibPath', file '"}},
        {"a global library that is no library", "CANIf.LibPath = NoLib.so\nCAN.0 = 0 User\n"
                                                "CAN.0.Channel.0 = A\nCAN.0.Channel.0.Config = 1\n",
         -8, {"1: CANIf: Could not load library '",
              "1: CANIf: Shared Library 'libCANIf_A.so' not found (CAN Interface 'A' of kind User, which only a "
              "driver library serves"}},
    };
    for (const tBadCase &k : cases) {
        SCOPED_TRACE(k.name);
        Reports.clear();
        int rc;
        // This row has no text to write, so it goes round read() and names a file that does not
        // exist.
        if (k.body == nullptr) {
            InfoDelete(Ecu);
            Ecu = InfoNew();
            InfoSetStr(Ecu, "CANIfParameters", "NoSuchCANIfParameters");
            rc = CANIf_Param_Get(Ecu, nullptr);
        } else {
            // A file that can be found but not loaded, for the row with NoLib.so: there the load
            // fails first, then the library of the default name is looked for and missing, which
            // makes two reports. The temporary stream closes at the end of the statement, so the
            // text is on disk before it is read.
            std::ofstream(Dir / "NoLib.so") << "not a library\n";
            rc = read(k.body);
        }
        EXPECT_EQ(rc, k.rc);
        // The counts must agree before the loop below indexes Reports by the row's entries; a
        // surplus message fails the row as well as a missing one.
        ASSERT_EQ(Reports.size(), k.reports.size()) << (Reports.empty() ? "" : Reports[0]);
        for (size_t i = 0; i < k.reports.size(); ++i)
            EXPECT_NE(Reports[i].find(k.reports[i]), std::string::npos) << Reports[i];
        // What was added before the failure stays consistent: the table ends with a null.
        EXPECT_EQ(CANIf_Mgr.nIfs == 0 ? nullptr : CANIf_Mgr.Ifs[CANIf_Mgr.nIfs], nullptr);
        CANIf_Cleanup();
        CANIf_Init_First();
    }
}

// The numbers of the file in the readers' one grammar ("5e5", "0x1E8480" and "500000" are one
// bit rate), where a number of its own parse read the leading digits, decimal only, or refused
// an exponent; a number with a tail refused naming key and file.
TEST_F(CANIfParam, NumbersAreReadInTheOneGrammar)
{
    const std::string vcan = "CAN.0 = 0 vCAN\nCAN.0.Channel.0 = A\n";
    // The accepted texts are one number in another spelling: 5e5 is 500000, 0x1E8480 is 2000000,
    // 3.2e1 is 32. The limits differ by reader: timing has the range of a 32-bit int, so 3e9 lies
    // beyond 2147483647, while a filter identifier is read in 64 bits, where 1e19 lies beyond
    // about 9.22e18.
    const struct {
        const char *Reader, *Key;
        std::string Body; // @ the text
        const char *Text;
        double Expect;    // the number read, or NAN: refused with Refusal
        const char *Refusal;
        // Returns double so that one signature serves int and unsigned fields and can also say NAN
        // for "not there". The whole numbers in these rows are exact in a double, so they can be
        // compared with ==. Rows that are refused have no probe.
        double (*Probe)(const tCANIf *);
    } rows[] = {
        {"timing", "CAN.0.Channel.0.Config", vcan + "CAN.0.Channel.0.Config = @\n", "5e5", 500000, nullptr,
         [](const tCANIf *c) { return double(c->Baudrate); }},
        // (the termination's leading digit, without a word)
        {"timing", "CAN.0.Channel.0.Config", vcan + "CAN.0.Channel.0.Config = 500000 @\n", "1x", NAN,
         "CAN.0.Channel.0.Config = 500000 1x' is invalid: '1x' is no whole number, file '", nullptr},
        {"CAN FD timing", "CAN.0.Channel.0.ConfigFD",
         vcan + "CAN.0.Channel.0.Config = 500000\nCAN.0.Channel.0.ConfigFD = @\n", "0x1E8480", 2000000, nullptr,
         [](const tCANIf *c) { return double(c->FD_Baudrate); }},
        // (16, the default, the reading ended at the exponent)
        {"expert settings", "CAN.0.Channel.0.Config.Expert",
         "CANIf.LibPath = " LOOPBACK_PATH "\nCAN.0 = 0 CQ7\nCAN.0.Channel.0 = Q\nCAN.0.Channel.0.Config = 500000\n"
         "CAN.0.Channel.0.Config.Expert = 1 2 @\n",
         "3.2e1", 32, nullptr, [](const tCANIf *c) { return double(c->BufsizeTx); }},
        {"module entry: slot", "CAN.0", "CAN.0 = @ vCAN\nCAN.0.Channel.0 = A\nCAN.0.Channel.0.Config = 500000\n", "1e0",
         1, nullptr, [](const tCANIf *c) { return double(c->Slot); }},
        {"module entry: serial number", "CAN.0",
         "CAN.0 = 1 VectorSN @\nCAN.0.Channel.0 = V\nCAN.0.Channel.0.Config = 500000\n", "1.23456e5", 123456, nullptr,
         [](const tCANIf *c) { return double(c->HwSN); }},
        {"filter line: first identifier", "CAN.0.Channel.0.IdFilter",
         vcan + "CAN.0.Channel.0.Config = 500000\nCAN.0.Channel.0.IdFilter:\n\t@ 15\n", "0x100", 256, nullptr,
         [](const tCANIf *c) { return c->nIdFilters == 1 ? double(c->IdFilters[0].ID) : NAN; }},
        {"filter line: first identifier", "CAN.0.Channel.0.IdFilter",
         vcan + "CAN.0.Channel.0.Config = 500000\nCAN.0.Channel.0.IdFilter:\n\t@ 15\n", "256x", NAN,
         "filter line '256x 15' of key 'CAN.0.Channel.0.IdFilter', file '@': '256x' is no whole number", nullptr},
        // (a word: the termination its default)
        {"timing", "CAN.0.Channel.0.Config", vcan + "CAN.0.Channel.0.Config = 500000 @\n", "inf", NAN,
         "CAN.0.Channel.0.Config = 500000 inf' is invalid: 'inf' is no whole number, file '", nullptr},
        // (said without the range)
        {"timing", "CAN.0.Channel.0.Config", vcan + "CAN.0.Channel.0.Config = 500000 @\n", "3e9", NAN,
         "CAN.0.Channel.0.Config = 500000 3e9' is invalid: '3e9' is out of range (-2147483648 .. 2147483647), file '",
         nullptr},
        // (said to be no whole number)
        {"filter line: first identifier", "CAN.0.Channel.0.IdFilter",
         vcan + "CAN.0.Channel.0.Config = 500000\nCAN.0.Channel.0.IdFilter:\n\t@ 15\n", "1e19", NAN,
         "filter line '1e19 15' of key 'CAN.0.Channel.0.IdFilter', file '@': '1e19' is out of range "
         "(-9223372036854775808 .. 9223372036854775807)",
         nullptr},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.Reader) + ": '" + r.Text + "' at key " + r.Key);
        Reports.clear();
        std::string body = r.Body;
        // Body must contain an @: with none, find gives npos and replace throws std::out_of_range.
        // The first @ alone is replaced.
        body.replace(body.find('@'), 1, r.Text);
        const int rc = read(body);
        std::string all;
        for (const std::string &x : Reports) all += x + "\n";
        // NAN is unequal to everything, itself included, so a comparison with == could not pick
        // out the rows to be refused.
        if (std::isnan(r.Expect)) {
            EXPECT_NE(rc, 0);
            std::string part = r.Refusal;
            // A refusal that ends in "file '" stops just before the path and has no @ to fill in;
            // the filter rows quote text behind the path and need it.
            if (const size_t at = part.find('@'); at != std::string::npos) part.replace(at, 1, (Dir / "CANIfParameters").string());
            EXPECT_TRUE(reported(part)) << part << " in:\n" << all;
        } else if (rc != 0 || CANIf_Mgr.nIfs != 1 || CANIf_Mgr.Ifs[0] == nullptr) {
            // Records the failure without leaving the loop, so the cleanup below still runs; the
            // else keeps the probe from a missing interface.
            ADD_FAILURE() << "not read: " << rc << "\n" << all;
        } else {
            // A filter probe gives NAN unless there is exactly one filter, and NAN fails this
            // comparison, so a wrong count cannot pass.
            EXPECT_EQ(r.Probe(CANIf_Mgr.Ifs[0]), r.Expect);
        }
        CANIf_Cleanup();
        CANIf_Init_First();
    }
}

// A line or value the reader splits into fields is taken without its comment, words behind its
// last field are warned of naming key and file, and a channel key is a number as every reader
// reads one ("010" is 8, "0x1" is 1), one with a tail refused naming key and file.
TEST_F(CANIfParam, ALineIsTakenWithoutItsCommentAndWordsBehindItsLastFieldAreSaid)
{
    const std::string vcan = "CAN.0 = 0 vCAN\nCAN.0.Channel.0 = A\n";
    // The rows with surplus numbers show how many fields a line has: "500000 1 80 1 0 7" has five
    // and leaves the 7 over, "2000000 80 1 9" has three and leaves the 9. Of "0 vCAN bus 0" the
    // third word is taken in silence and the last 0 is reported. Channel key 010 is octal 8 and
    // uses a User interface with the loopback library, because a virtual bus has the nodes 0 to 7
    // and would refuse it.
    const struct {
        const char *What;
        std::string Body;
        double Expect; // what the probe gives; NAN: the file refused with Says
        // Null in the row that is refused; the loop tests Expect for NAN first, so it is not
        // called there.
        double (*Probe)(const tCANIf *);
        const char *Says; // the one report (@ the file), or nullptr for none
    } rows[] = {
        // (the comment's '#' an unknown kind of frame: the interface refused)
        {"a filter line with a comment",
         vcan + "CAN.0.Channel.0.Config = 500000\nCAN.0.Channel.0.IdFilter:\n\t256 15 # the brake's\n", 7,
         [](const tCANIf *c) { return c->nIdFilters == 1 ? double(c->IdFilters[0].Matchcode) : NAN; }, nullptr},
        {"timing, a number behind the last field", vcan + "CAN.0.Channel.0.Config = 500000 1 80 1 0 7\n", 500000,
         [](const tCANIf *c) { return double(c->Baudrate); },
         "1: Words '7' behind the last field are ignored, key 'CAN.0.Channel.0.Config', file '@'"},
        {"CAN FD timing, a number behind the last field",
         vcan + "CAN.0.Channel.0.Config = 500000\nCAN.0.Channel.0.ConfigFD = 2000000 80 1 9\n", 2000000,
         [](const tCANIf *c) { return double(c->FD_Baudrate); },
         "1: Words '9' behind the last field are ignored, key 'CAN.0.Channel.0.ConfigFD', file '@'"},
        {"module entry, words behind the third",
         "CAN.0 = 0 vCAN bus 0\nCAN.0.Channel.0 = A\nCAN.0.Channel.0.Config = 500000\n", 0,
         [](const tCANIf *c) { return double(c->Slot); },
         "1: Words '0' behind the last field are ignored, key 'CAN.0', file '@'"},
        {"alias, words behind", "CAN.0 = 0 vCAN\nCAN.0.Channel.0 = A B\nCAN.0.Channel.0.Config = 500000\n", 1,
         [](const tCANIf *c) { return strcmp(c->Alias, "A") == 0 ? 1.0 : 0.0; },
         "1: Words 'B' behind the last field are ignored, key 'CAN.0.Channel.0', file '@'"},
        // (read as channel 10)
        {"channel key 010", "CANIf.LibPath = " LOOPBACK_PATH "\nCAN.0 = 0 User\nCAN.0.Channel.010 = Z\n"
         "CAN.0.Channel.010.Config = 125000\n", 8,
         [](const tCANIf *c) { return double(c->Channel); }, nullptr},
        // (passed over: no interface)
        {"channel key 0x1", "CAN.0 = 0 vCAN\nCAN.0.Channel.0x1 = Z\nCAN.0.Channel.0x1.Config = 125000\n", 1,
         [](const tCANIf *c) { return double(c->Channel); }, nullptr},
        // (passed over without a word: the interface missing)
        {"channel key with a tail", "CAN.0 = 0 vCAN\nCAN.0.Channel.1x = Z\nCAN.0.Channel.1x.Config = 125000\n", NAN,
         nullptr,
         "1: CANIf_Param_Get: Cannot add CAN Interface: channel '1x' of key 'CAN.0.Channel.1x' is no channel number "
         "(0, 1, ...), file '@'"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.What);
        Reports.clear();
        const int rc = read(r.Body);
        std::string all;
        for (const std::string &x : Reports) all += x + "\n";
        if (std::isnan(r.Expect)) EXPECT_NE(rc, 0);
        else if (rc != 0 || CANIf_Mgr.nIfs != 1 || CANIf_Mgr.Ifs[0] == nullptr)
            ADD_FAILURE() << "not read: " << rc << "\n" << all;
        else EXPECT_EQ(r.Probe(CANIf_Mgr.Ifs[0]), r.Expect);
        if (r.Says == nullptr) {
            EXPECT_TRUE(Reports.empty()) << all;
        } else {
            std::string says = r.Says;
            // Every Says that is not null has to contain an @, since the position found is used
            // unchecked.
            says.replace(says.find('@'), 1, (Dir / "CANIfParameters").string());
            EXPECT_EQ(Reports.size(), 1u) << all;
            // Compared from the first character, so the number in front of the message is checked
            // too, while text behind the expected part is free. With no report at all the empty
            // string fails here instead of Reports[0] being read.
            EXPECT_EQ(Reports.empty() ? "" : Reports[0].substr(0, says.size()), says);
        }
        CANIf_Cleanup();
        CANIf_Init_First();
    }
}

TEST_F(CANIfParam, FileIdentOfAnotherKindIsReportedAndReadingGoesOn)
{
    const std::string p = (Dir / "Other").string();
    // The whole file is written here, first line and FileIdent included, because the FileIdent is
    // what this test is about.
    std::ofstream(p) << "#INFOFILE1.1 - Do not remove this line!\nFileIdent = Vantorix-TestRun 14\n"
                        "CAN.0 = 0 vCAN\nCAN.0.Channel.0 = A\nCAN.0.Channel.0.Config = 500000\n";
    Ecu = InfoNew();
    InfoSetStr(Ecu, "CANIfParameters", p.c_str());
    // The foreign FileIdent costs a message but not the result: the code is 0 and the interface is
    // in the table.
    EXPECT_EQ(CANIf_Param_Get(Ecu, nullptr), 0);
    EXPECT_EQ(CANIf_Mgr.nIfs, 1);
    EXPECT_TRUE(reported("Unsupported file format")) << (Reports.empty() ? "" : Reports[0]);
}

TEST_F(CANIfParam, TheFileIsFoundInTheProjectsConfigDirectory)
{
    // The working directory belongs to the whole process, so it is kept here and restored before
    // the first check.
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::create_directories(Dir / "Data" / "Config");
    paramFile("CAN.0 = 0 vCAN\nCAN.0.Channel.0 = A\nCAN.0.Channel.0.Config = 500000\n",
              "Data/Config/MyCAN");
    std::filesystem::current_path(Dir);
    Ecu = InfoNew();
    // The prefix handed to CANIf_Param_Get goes in front of the key: with "ECU" it reads
    // ECU.CANIfParameters, with a null prefix, as in the other tests, CANIfParameters.
    InfoSetStr(Ecu, "ECU.CANIfParameters", "MyCAN");
    const int rc = CANIf_Param_Get(Ecu, "ECU");
    std::filesystem::current_path(cwd);
    EXPECT_EQ(rc, 0);
    ASSERT_NE(canIf.ParamFPath, nullptr);
    // The path is kept as it was found, relative to the working directory, and not made absolute.
    EXPECT_STREQ(canIf.ParamFPath, "Data/Config/MyCAN");
    EXPECT_STREQ(canIf.ParamFName, "MyCAN");
}

// An interface's driver library of the default name is searched where it is loaded from, the
// project directory, whatever the working directory: read from elsewhere, the project's lib is
// taken, and a library there in the working directory is not (it would be loaded from the
// project, where it is not).
TEST_F(CANIfParam, TheDriverLibraryIsSearchedWhereItIsLoadedFrom)
{
    const std::filesystem::path cwd = std::filesystem::current_path(), other = Dir / "elsewhere";
    std::filesystem::create_directories(other / "lib");
    std::filesystem::create_directories(Dir / "lib");
    // A decoy that cannot be loaded: if the search followed the working directory, the interface
    // would not be bound to a driver below.
    std::ofstream(other / "lib" / "libCANIf_LoopA.so") << "not a library\n";
    // The project's is the loopback library itself (one file: the fixture sees what it records).
    std::filesystem::create_symlink(LOOPBACK_PATH, Dir / "lib" / "libCANIf_LoopA.so");
    const std::string body =
        "CAN.0 = 0 User\nCAN.0.Channel.0 = LoopA\nCAN.0.Channel.0.Config = 500000\n";
    std::filesystem::current_path(other);
    int rc = read(body);
    // CANIf_Init runs only on a table that was read; otherwise rc keeps the reader's code for the
    // check at the end.
    if (rc == 0) rc = CANIf_Init();
    // Path and handle are taken into locals here because CANIf_Cleanup clears the table before
    // they are compared.
    const std::string lib = CANIf_Mgr.nIfs == 1 && CANIf_Mgr.Ifs[0]->UserLib.Path != nullptr
                                ? CANIf_Mgr.Ifs[0]->UserLib.Path
                                : "";
    const bool bound = CANIf_Mgr.nIfs == 1 && CANIf_Mgr.Ifs[0]->UserLib.Handle != nullptr;
    CANIf_Cleanup();
    CANIf_Init_First();
    // Without the project's: refused, naming the library of the default name (a User interface
    // has no functions but its driver's); the working directory's file is not taken.
    std::filesystem::remove(Dir / "lib" / "libCANIf_LoopA.so");
    // The working directory is still the other one with its decoy, so a refusal here shows that
    // the decoy is not used even as a last resort.
    const int rc2 = read(body);
    const bool none = CANIf_Mgr.nIfs == 0;
    std::filesystem::current_path(cwd);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(lib, (Dir / "lib" / "libCANIf_LoopA.so").string());
    EXPECT_TRUE(bound);
    // Still 1 after both reads: the second was refused before any driver was initialised.
    EXPECT_EQ(LoopRecord(0)->Init, 1);
    EXPECT_EQ(rc2, -8);
    EXPECT_TRUE(none);
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_NE(Reports[0].find("1: CANIf: Shared Library 'libCANIf_LoopA.so' not found (CAN Interface 'LoopA' of "
                              "kind User"),
              std::string::npos)
        << Reports[0];
}

TEST_F(CANIfParam, RestartKeepsEverythingWhileTheFileIsUnchanged)
{
    ASSERT_EQ(setUp(loopBody()), 0);
    auto cb = [](int, unsigned, tCAN_Msg *, void *) { return 0; };
    ASSERT_EQ(CANIf_AddCallback(0, cb, nullptr), 0);
    ASSERT_EQ(CANIf_Start("LoopA"), 0);
    // Kept for its address: the same pointer after the restart shows that the record was not
    // deleted and built again.
    tCANIf *before = CANIf_Mgr.Ifs[0];

    EXPECT_EQ(CANIf_Restart(Ecu, nullptr), 0);
    EXPECT_EQ(CANIf_Param_Get(Ecu, nullptr), 0); // nothing read again
    ASSERT_EQ(CANIf_Mgr.nIfs, 2);
    EXPECT_EQ(CANIf_Mgr.Ifs[0], before);
    EXPECT_EQ(CANIf_Mgr.Ifs[0]->Callbacks.Count, 1);
    // Start gives 0 when it starts an interface, as above, and 1 when it is running already; the 1
    // shows that the restart did not stop it.
    EXPECT_EQ(CANIf_Start("LoopA"), 1); // still started
    EXPECT_EQ(LoopRecord(0)->New, 1);

    // A file changed since: everything goes, and the next read builds the table anew.
    const std::string path = canIf.ParamFPath;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The text stays the same and just the modification time moves, by 10 seconds, so it is the
    // time that marks the file as changed. Setting it spares the test a wait until the clock shows
    // a new second.
    const utimbuf later{st.st_atime, st.st_mtime + 10};
    ASSERT_EQ(utime(path.c_str(), &later), 0);
    // The restart empties the table but does not read the file; that is left to the next
    // CANIf_Param_Get. From here on the pointer kept in before must not be followed.
    EXPECT_EQ(CANIf_Restart(Ecu, nullptr), 0);
    EXPECT_EQ(CANIf_Mgr.nIfs, 0);
    EXPECT_EQ(LoopRecord(0)->Delete, 1);
    ASSERT_EQ(CANIf_Param_Get(Ecu, nullptr), 0);
    ASSERT_EQ(CANIf_Mgr.nIfs, 2);
    // Callbacks go with the old record, so whoever registered one has to add it again after a
    // changed file.
    EXPECT_EQ(CANIf_Mgr.Ifs[0]->Callbacks.Count, 0);
    // The counterpart of the check on Start: 1 means there was nothing to stop, so the started
    // state is not carried over either.
    EXPECT_EQ(CANIf_Stop("LoopA"), 1); // created stopped
    EXPECT_EQ(LoopRecord(0)->New, 2);
    EXPECT_TRUE(Reports.empty());
}

} // namespace
