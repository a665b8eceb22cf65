// The Vector adapter through the CAN layer on the stand-in XL library (VectorStandIn.cpp on the
// shared stand-in bus): ports and channel masks found in the driver configuration, bit timing
// and CAN FD configuration, acceptance filters, frames both ways, status events, lasting read
// errors, busy queues, the start-up's failures, the frame print and the clean-up.
#include "tests/cosim/canif/CANIf_TestUtil.h"

#include "cosim/canif/vectorio.h"
#include "tests/cosim/canif/StandInBus.h"
#include "tests/cosim/canif/StandIn_TestUtil.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"

#include <cstdlib>

namespace {

class VECTORIO : public CANIfFixture {
  protected:
    void SetUp() override
    {
        CANIfFixture::SetUp();
        StandInBus_Reset();
        setenv("LIB_VXLAPI", VXL_STANDIN_PATH, 1);
        unsetenv("VECTORIO");
        unsetenv("XLSTANDIN_CHANNELS");
        unsetenv("XLSTANDIN_COUNT");
        StandInGot.clear();
    }
    void TearDown() override
    {
        CANIfFixture::TearDown();
        VECTORIO_Terminate(); // also after a test that loaded the library by hand
        unsetenv("LIB_VXLAPI");
        unsetenv("VECTORIO");
        unsetenv("XLSTANDIN_CHANNELS");
        unsetenv("XLSTANDIN_COUNT");
    }

    // Two interfaces on channels 0 (V0) and 1 (V1) of the VN1630, started, the callbacks on V1;
    // fd: both CAN FD at 500 kbit/s and 2 Mbit/s.
    int two(bool fd = false)
    {
        const std::string cfg = fd ? ".Config = 500000 63 16 16\n" : ".Config = 500000\n";
        const std::string cfgFD = fd ? ".ConfigFD = 2000000 15 4 4 1\n" : "";
        std::string body = "CAN.0 = 0 VN1630\n";
        for (int ch = 0; ch < 2; ++ch) {
            const std::string k = "CAN.0.Channel." + std::to_string(ch);
            body += k + " = V" + std::to_string(ch) + "\n" + k + cfg;
            if (fd) body += k + cfgFD;
        }
        const int rc = setUp(body);
        if (rc != 0) return rc;
        CANIf_Start("V0");
        CANIf_Start("V1");
        CANIf_AddCallback(1, standInGotClassic, nullptr);
        CANIf_AddCallbackFD(1, standInGotFD, nullptr);
        return 0;
    }

    static int nodeOfPort(long port) { return StandInBus_Find("XL", static_cast<unsigned>(port)); }

    int count(const std::string &part) const
    {
        int n = 0;
        for (const std::string &r : Reports) n += r.find(part) != std::string::npos;
        return n;
    }
};

TEST_F(VECTORIO, EachInterfaceGetsThePortOfItsOwnHardwareChannel)
{
    // (module entry, channel, the port opened: its access and permission masks, version 3)
    const struct {
        const char *Entry;
        int Channel;
        const char *Open;
    } cases[] = {
        {"0 VN1630", 0, "xlOpenPort(\"Vantorix\", 0x1, 0x1, 16384, 3, 1)"},
        {"0 VN1630", 3, "xlOpenPort(\"Vantorix\", 0x8, 0x8, 16384, 3, 1)"},
        {"0 VN1610", 1, "xlOpenPort(\"Vantorix\", 0x20, 0x20, 16384, 3, 1)"},
        {"0 VectorSN 23456", 0, "xlOpenPort(\"Vantorix\", 0x10, 0x10, 16384, 3, 1)"},
        {"0 VectorID 57", 2, "xlOpenPort(\"Vantorix\", 0x4, 0x4, 16384, 3, 1)"},
        // The virtual device's first channel is LIN only: its CAN channel has index 7.
        {"0 VVirtual", 0, "xlOpenPort(\"Vantorix\", 0x80, 0x80, 16384, 3, 1)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Entry) + " channel " + std::to_string(c.Channel));
        StandInBus_Reset();
        const std::string k = "CAN.0.Channel." + std::to_string(c.Channel);
        ASSERT_EQ(setUp(std::string("CAN.0 = ") + c.Entry + "\n" + k + " = V\n" + k +
                        ".Config = 500000\n"),
                  0);
        EXPECT_EQ(standInCalls("xlOpenPort"), std::vector<std::string>{c.Open});
        EXPECT_EQ(CANIf_GetSlot("V"), 0);
        CANIf_Cleanup();
        CANIf_Init_First();
    }

    // Two interfaces of one device: two ports, each with its own channel, set up in table order.
    StandInBus_Reset();
    ASSERT_EQ(two(), 0);
    EXPECT_EQ(CANIf_GetSlot("V0"), 0);
    EXPECT_EQ(CANIf_GetSlot("V1"), 1);
    EXPECT_EQ(standInCalls("xl"), (std::vector<std::string>{
                                      "xlGetDriverConfig()",
                                      "xlOpenPort(\"Vantorix\", 0x1, 0x1, 16384, 3, 1)",
                                      "xlCanSetChannelBitrate(1, 0x1, 500000)",
                                      "xlCanFlushTransmitQueue(1, 0x1)",
                                      "xlFlushReceiveQueue(1)",
                                      "xlCanResetAcceptance(1, 0x1, 1)",
                                      "xlOpenPort(\"Vantorix\", 0x2, 0x2, 16384, 3, 1)",
                                      "xlCanSetChannelBitrate(2, 0x2, 500000)",
                                      "xlCanFlushTransmitQueue(2, 0x2)",
                                      "xlFlushReceiveQueue(2)",
                                      "xlCanResetAcceptance(2, 0x2, 1)",
                                      "xlActivateChannel(1, 0x1, 1, 8)",
                                      "xlActivateChannel(2, 0x2, 1, 8)",
                                  }));
    StandInBus_ClearCalls();
    EXPECT_EQ(CANIf_Stop("V1"), 0);
    EXPECT_EQ(standInCalls(), std::vector<std::string>{"xlDeactivateChannel(2, 0x2)"});
}

TEST_F(VECTORIO, ASecondOpenOfTheSameAliasReturnsItsPortWithoutACall)
{
    ASSERT_EQ(VECTORIO_Init(), 0);
    EXPECT_EQ(VECTORIO_Open("A", 0, 57, 0, 1, 0), 0);
    StandInBus_ClearCalls();
    EXPECT_EQ(VECTORIO_Open("A", 0, 57, 0, 1, 0), 0);
    EXPECT_TRUE(standInCalls().empty());
    EXPECT_EQ(VECTORIO_Open("B", 0, 57, 0, 2, 0), 1);
    EXPECT_EQ(VECTORIO_nPorts(), 2);

    // A closed port's record goes to the next interface, which starts from its own channel.
    EXPECT_EQ(VECTORIO_CloseComm(0), 0);
    EXPECT_EQ(VECTORIO_CloseComm(0), 1);
    StandInBus_ClearCalls();
    EXPECT_EQ(VECTORIO_Open("C", 0, 57, 0, 3, 0), 0);
    EXPECT_EQ(standInCalls(),
              (std::vector<std::string>{"xlClosePort(1)",
                                        "xlOpenPort(\"Vantorix\", 0x8, 0x8, 16384, 3, 1)"}));
    EXPECT_EQ(VECTORIO_nPorts(), 2);
}

TEST_F(VECTORIO, BitTimingReachesTheLibraryAsItsRecords)
{
    // (.Config, .ConfigFD or "", the port opened, the timing call)
    const struct {
        const char *Config, *ConfigFD, *Open, *Call;
    } cases[] = {
        {"250000", "", "xlOpenPort(\"Vantorix\", 0x1, 0x1, 16384, 3, 1)",
         "xlCanSetChannelBitrate(1, 0x1, 250000)"},
        // bit rate, TSeg1, TSeg2, SJW [, Sample3]: the record {rate, sjw, tseg1, tseg2, samples}
        {"500000 13 2 1", "", "xlOpenPort(\"Vantorix\", 0x1, 0x1, 16384, 3, 1)",
         "xlCanSetChannelParams(1, 0x1, {500000, 1, 13, 2, 1})"},
        {"500000 13 2 1 1", "", "xlOpenPort(\"Vantorix\", 0x1, 0x1, 16384, 3, 1)",
         "xlCanSetChannelParams(1, 0x1, {500000, 1, 13, 2, 3})"},
        // CAN FD: the data phase's rate, TSeg1, TSeg2, SJW, ISO; non-ISO sets option 8.
        {"500000 63 16 16", "2000000 15 4 4 1", "xlOpenPort(\"Vantorix\", 0x1, 0x1, 16384, 4, 1)",
         "xlCanFdSetConfiguration(1, 0x1, {500000, 16, 63, 16, 2000000, 4, 15, 4, options 0})"},
        {"1000000 31 8 8", "5000000 5 2 2 0", "xlOpenPort(\"Vantorix\", 0x1, 0x1, 16384, 4, 1)",
         "xlCanFdSetConfiguration(1, 0x1, {1000000, 8, 31, 8, 5000000, 2, 5, 2, options 8})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Config) + " / " + c.ConfigFD);
        StandInBus_Reset();
        std::string body = std::string("CAN.0 = 0 VN1630\nCAN.0.Channel.0 = V\n"
                                       "CAN.0.Channel.0.Config = ") +
                           c.Config + "\n";
        if (c.ConfigFD[0]) body += std::string("CAN.0.Channel.0.ConfigFD = ") + c.ConfigFD + "\n";
        ASSERT_EQ(setUp(body), 0);
        EXPECT_EQ(standInCalls("xlOpenPort"), std::vector<std::string>{c.Open});
        const std::vector<std::string> all = standInCalls("xlCan");
        ASSERT_GE(all.size(), 2u);
        EXPECT_EQ(all[0], c.Call);
        EXPECT_EQ(all[1], "xlCanFlushTransmitQueue(1, 0x1)"); // the reset after the timing
        CANIf_Cleanup();
        CANIf_Init_First();
    }
}

TEST_F(VECTORIO, FiltersBecomeAcceptanceCodesAndRanges)
{
    // (filter lines, the acceptance calls)
    const struct {
        const char *Lines;
        std::vector<std::string> Calls;
    } cases[] = {
        // 0x100 to 0x1FF: bits 8 to 28 are equal in all of them, bits 0 to 7 are not.
        {"\t256 256 ext\n", {"xlCanSetChannelAcceptance(1, 0x1, 0x100, 0x1FFFFF00, 2)"}},
        // 0xFF and 0x100 differ in bits 0 to 8.
        {"\t255 2 ext\n", {"xlCanSetChannelAcceptance(1, 0x1, 0x0, 0x1FFFFE00, 2)"}},
        {"\t4660 0 ext\n", {"xlCanSetChannelAcceptance(1, 0x1, 0x1234, 0x1FFFFFFF, 2)"}},
        {"\t-1 -1 ext\n", {"xlCanResetAcceptance(1, 0x1, 2)"}},
        // Standard identifiers: closed once, then id to id + numIds per filter.
        {"\t256 16 std\n\t1024 8 std\n",
         {"xlCanSetChannelAcceptance(1, 0x1, 0xFFF, 0xFFF, 1)",
          "xlCanAddAcceptanceRange(1, 0x1, 0x100, 0x110)",
          "xlCanAddAcceptanceRange(1, 0x1, 0x400, 0x408)"}},
        {"\t256 16\n", // no flags: std ext can, the standard bit decides
         {"xlCanSetChannelAcceptance(1, 0x1, 0xFFF, 0xFFF, 1)",
          "xlCanAddAcceptanceRange(1, 0x1, 0x100, 0x110)"}},
        {"\t256 16 canfd\n", {}},
        {"", {"xlCanResetAcceptance(1, 0x1, 1)"}}, // no filter: all standard identifiers
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Lines);
        StandInBus_Reset();
        std::string body =
            "CAN.0 = 0 VN1630\nCAN.0.Channel.0 = V\nCAN.0.Channel.0.Config = 500000\n";
        if (c.Lines[0]) body += std::string("CAN.0.Channel.0.IdFilter:\n") + c.Lines;
        ASSERT_EQ(setUp(body), 0);
        std::vector<std::string> acc;
        for (const std::string &s : standInCalls("xlCan"))
            if (s.find("Acceptance") != std::string::npos) acc.push_back(s);
        EXPECT_EQ(acc, c.Calls);
        CANIf_Cleanup();
        CANIf_Init_First();
    }
}

TEST_F(VECTORIO, AStartUpThatCannotUseItsPortFailsNamingTheInterface)
{
    const std::string v = "CAN.0 = 0 VN1630\nCAN.0.Channel.0 = V\nCAN.0.Channel.0.Config = ";
    // (file body, armed call or "", the environment's library or NULL, reports expected)
    const struct {
        std::string Body;
        const char *Armed;
        long Status;
        const char *Lib;
        std::vector<std::string> Reports;
    } cases[] = {
        {v + "500000\n",
         "",
         0,
         "/nonexistent/libxl.so",
         {"1: VECTORIO: Error loading /nonexistent/libxl.so"}},
        {v + "500000\n", "", 0, "", {"1: VECTORIO: Error loading libvxlapi64.so"}},
        {"CAN.0 = 0 VN1640\nCAN.0.Channel.0 = V\nCAN.0.Channel.0.Config = 500000\n",
         "",
         0,
         nullptr,
         {"1: VECTORIO: CAN Interface 'V': no port opened on channel 0 of the device (hwType "
          "59, hwIndex 0, sn 0)"}},
        {v + "500000\n",
         "xlOpenPort.invalid",
         0,
         nullptr,
         {"1: VECTORIO: CAN Interface 'V': no port opened on channel 0 of the device (hwType "
          "57, hwIndex 0, sn 0)"}},
        {v + "500000\n",
         "xlOpenPort",
         118,
         nullptr,
         {"1: VECTORIO: xlOpenPort of CAN #0 (V) failed: 118=stand-in status 118\n",
          "1: VECTORIO: CAN Interface 'V': no port opened on channel 0 of the device (hwType "
          "57, hwIndex 0, sn 0)"}},
        {v + "500000\n",
         "xlCanSetChannelBitrate",
         101,
         nullptr,
         {"1: VECTORIO: xlSetChannelBitrate failed 101=stand-in status 101\n",
          "1: VECTORIO: CAN Interface 'V': bit timing not set"}},
        {v + "500000 13 2 1\n",
         "xlCanSetChannelParams",
         101,
         nullptr,
         {"1: VECTORIO: xlSetChannelParams failed 101=stand-in status 101\n",
          "1: VECTORIO: CAN Interface 'V': bit timing not set"}},
        {v + "500000 63 16 16\nCAN.0.Channel.0.ConfigFD = 2000000 15 4 4 1\n",
         "xlCanFdSetConfiguration",
         101,
         nullptr,
         {"1: VECTORIO: SetFdConfiguration failed: 101=stand-in status 101\n",
          "1: VECTORIO: CAN Interface 'V': bit timing not set"}},
        // An FD interface whose nominal timing is all 0 has no CAN FD configuration to pass.
        {v + "500000\nCAN.0.Channel.0.ConfigFD = 2000000 15 4 4 1\n",
         "",
         0,
         nullptr,
         {"1: VECTORIO: Parameter canfdparams is missing\n",
          "1: VECTORIO: CAN Interface 'V': bit timing not set"}},
        {v + "500000\n",
         "xlGetDriverConfig",
         101,
         nullptr,
         {"1: VECTORIO: xlGetDriverConfig failed: 101=stand-in status 101\n"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Reports.back());
        StandInBus_Reset();
        if (c.Lib == nullptr)
            setenv("LIB_VXLAPI", VXL_STANDIN_PATH, 1);
        else if (c.Lib[0] != '\0')
            setenv("LIB_VXLAPI", c.Lib, 1);
        else
            unsetenv("LIB_VXLAPI");
        if (c.Armed[0]) StandInBus_Answer(c.Armed, -1, c.Status);
        ASSERT_EQ(read(c.Body), 0);
        Reports.clear();
        EXPECT_EQ(CANIf_Init(), -1);
        EXPECT_EQ(Reports, c.Reports);
        EXPECT_TRUE(standInCalls("xlCanFdSetConfiguration").empty() ||
                    std::string(c.Armed) == "xlCanFdSetConfiguration");
        Reports.clear();
        CANIf_Cleanup();
        CANIf_Init_First();
    }
}

TEST_F(VECTORIO, AChannelInitialisedByAnotherPortIsWarnedAndKeepsItsTiming)
{
    ASSERT_EQ(setUp("CAN.0 = 0 VN1630\nCAN.0.Channel.0 = V0\nCAN.0.Channel.0.Config = 500000\n"
                    "CAN.1 = 0 VN1630\nCAN.1.Channel.0 = V1\nCAN.1.Channel.0.Config = 250000\n"),
              0);
    EXPECT_EQ(Reports, std::vector<std::string>{
                           "1: VECTORIO: CAN #1: No init access for CAN channel. The channel is "
                           "configured by another application.\n"});
    EXPECT_EQ(standInCalls("xlCanSetChannelBitrate"),
              std::vector<std::string>{"xlCanSetChannelBitrate(1, 0x1, 500000)"});
    EXPECT_EQ(standInCalls("xlCanFlushTransmitQueue"),
              (std::vector<std::string>{"xlCanFlushTransmitQueue(1, 0x1)",
                                        "xlCanFlushTransmitQueue(2, 0x1)"}));
}

TEST_F(VECTORIO, APortWithoutDeviceIsRefusedByEveryOperation)
{
    ASSERT_EQ(VECTORIO_Init(), 0);
    EXPECT_EQ(VECTORIO_Open("", 0, 57, 0, 0, 0), -1);
    EXPECT_EQ(Reports, std::vector<std::string>{"1: VECTORIO: Valid name of Interface required\n"});
    Reports.clear();
    StandInBus_Answer("xlOpenPort.invalid", 1, 0);
    ASSERT_EQ(VECTORIO_Open("V", 0, 57, 0, 0, 0), 0);
    EXPECT_EQ(VECTORIO_IsOpen(0), 0);
    EXPECT_EQ(standInCalls("xlClosePort"), std::vector<std::string>{"xlClosePort(-1)"});
    EXPECT_EQ(VECTORIO_SetCommParam(0, 500000, nullptr, nullptr), 0);
    EXPECT_EQ(Reports, std::vector<std::string>{
                           "1: VECTORIO: Invalid CAN Port Handle 0xffffffffffffffff\n"});
    tCAN_Msg m = frame(0x100);
    tCANFD_Msg fd{};
    EXPECT_EQ(VECTORIO_Send(0, 0, &m), -1);
    EXPECT_EQ(VECTORIO_Recv(0, 0, &m), -1);
    EXPECT_EQ(VECTORIO_SendFD(0, 0, &fd), -1);
    EXPECT_EQ(VECTORIO_RecvFD(0, 0, &fd), -2);
    EXPECT_EQ(VECTORIO_EnableIds(0, 2, 0x100, 0x100), -1);
    EXPECT_TRUE(standInCalls("xlCanTransmit").empty());
    // Out of range: not available.
    EXPECT_EQ(VECTORIO_Send(5, 0, &m), -3);
    EXPECT_EQ(VECTORIO_Recv(-1, 0, &m), -3);
    EXPECT_EQ(VECTORIO_SetCommParam(5, 500000, nullptr, nullptr), -2);
    EXPECT_EQ(VECTORIO_Start(5), -2);
}

TEST_F(VECTORIO, ClassicFramesGoBothWaysAsXLEvents)
{
    ASSERT_EQ(two(), 0);
    // (frame, the transmit event, what V1's callback sees: identifier, IDE, RTR, DLC, bytes)
    tCAN_Msg std8 = frame(0x123), ext = frame(0x1ABCDE, 0x10), rtr{}, long12 = frame(0x7FF, 0xA0);
    ext.IDE = 1;
    ext.DLC = 3;
    rtr.Id = 0x55;
    rtr.RTR = 1;
    long12.DLC = 12; // a classic code above 8: 8 bytes on the bus
    const struct {
        tCAN_Msg *Msg;
        const char *Event;
        tStandInGot Got;
    } cases[] = {
        {&std8,
         "xlCanTransmit(1, 0x1, 1, tag 10, 0x123, 0x0, 8, [01 02 03 04 05 06 07 08])",
         {1, 'c', 0x123, 0, 0, 8, 0, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}}},
        {&ext,
         "xlCanTransmit(1, 0x1, 1, tag 10, 0x801ABCDE, 0x0, 3, [10 11 12])",
         {1, 'c', 0x1ABCDE, 1, 0, 3, 0, 0, 0, {0x10, 0x11, 0x12}}},
        {&rtr,
         "xlCanTransmit(1, 0x1, 1, tag 10, 0x55, 0x10, 0, [])",
         {1, 'c', 0x55, 0, 1, 0, 0, 0, 0, {}}},
        {&long12,
         "xlCanTransmit(1, 0x1, 1, tag 10, 0x7FF, 0x0, 12, [A0 A1 A2 A3 A4 A5 A6 A7])",
         {1, 'c', 0x7FF, 0, 0, 8, 0, 0, 0, {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7}}},
    };
    unsigned n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Event);
        StandInBus_ClearCalls();
        StandInGot.clear();
        ASSERT_EQ(CANIf_Send(0, 0, c.Msg), 0);
        EXPECT_EQ(standInCalls("xlCanTransmit"), std::vector<std::string>{c.Event});
        cycle(n++);
        EXPECT_EQ(StandInGot, std::vector<tStandInGot>{c.Got});
    }
    // The other way: V1 to V0.
    CANIf_AddCallback(0, standInGotClassic, nullptr);
    StandInGot.clear();
    ASSERT_EQ(CANIf_Send(1, 0, &std8), 0);
    cycle(n);
    ASSERT_EQ(StandInGot.size(), 1u);
    EXPECT_EQ(StandInGot[0].IfNum, 0);
    EXPECT_EQ(StandInGot[0].Id, 0x123u);
}

TEST_F(VECTORIO, FDFramesGoBothWaysAsXLEvents)
{
    ASSERT_EQ(two(true), 0);
    tCANFD_Msg fd{};
    fd.Id = 0x18DA00F1;
    fd.IDE = 1;
    fd.FDF = 1;
    fd.BRS = 1;
    fd.DLC = 15;
    for (int i = 0; i < 64; ++i) fd.Data[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(CANIf_SendFD(0, 0, &fd), 0);
    const std::vector<std::string> tx = standInCalls("xlCanTransmitEx");
    ASSERT_EQ(tx.size(), 1u);
    EXPECT_EQ(
        tx[0].rfind("xlCanTransmitEx(1, 0x1, 1, tag 0x440, 0x98DA00F1, 0x3, 15, [00 01 02", 0), 0u)
        << tx[0];
    cycle(0);
    ASSERT_EQ(StandInGot.size(), 1u);
    std::vector<uint8_t> bytes(64);
    for (int i = 0; i < 64; ++i) bytes[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(StandInGot[0], (tStandInGot{1, 'f', 0x18DA00F1, 1, 0, 15, 1, 1, 0, bytes}));

    // A classic frame on an FD port goes out as an FD event without FD format and reaches both
    // callback lists on the other side.
    StandInBus_ClearCalls();
    StandInGot.clear();
    tCAN_Msg m = frame(0x321);
    ASSERT_EQ(CANIf_Send(0, 0, &m), 0);
    EXPECT_EQ(
        standInCalls("xlCanTransmitEx"),
        std::vector<std::string>{
            "xlCanTransmitEx(1, 0x1, 1, tag 0x440, 0x321, 0x0, 8, [01 02 03 04 05 06 07 08])"});
    cycle(1);
    ASSERT_EQ(StandInGot.size(), 2u);
    EXPECT_EQ(StandInGot[0],
              (tStandInGot{1, 'c', 0x321, 0, 0, 8, 0, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}}));
    EXPECT_EQ(StandInGot[1].Kind, 'f');
    EXPECT_EQ(StandInGot[1].FDF, 0u);

    // The classic receive on an FD port skips frames of more than 8 bytes.
    const int node = nodeOfPort(2);
    tStandInFrame big = standInFrame(0x200, 64), small = standInFrame(0x201, 4);
    big.Fd = 1;
    ASSERT_EQ(StandInBus_Push(node, &big), 0);
    ASSERT_EQ(StandInBus_Push(node, &small), 0);
    tCAN_Msg got{};
    ASSERT_EQ(VECTORIO_Recv(1, 0, &got), 0);
    EXPECT_EQ(got.Id, 0x201u);
    EXPECT_EQ(got.DLC, 4u);
    EXPECT_EQ(VECTORIO_Recv(1, 0, &got), -1);
}

TEST_F(VECTORIO, StatusEventsAndBadCodesAreNoFramesAndALastingReadErrorEndsTheCycle)
{
    for (const bool fd : {false, true}) {
        SCOPED_TRACE(fd ? "CAN FD" : "classic");
        StandInBus_Reset();
        StandInGot.clear();
        ASSERT_EQ(two(fd), 0);
        const int node = nodeOfPort(2);
        tStandInFrame a = standInFrame(0x10, 2), b = standInFrame(0x11, 1), status{}, bad = b;
        status.Status = 1;
        status.Code = 0x40;
        bad.Id = 0x12;
        bad.RawDlc = 0x1F; // a classic length of 31 is cut to 8; an FD code of 31 is no frame
        for (const tStandInFrame *f : {&a, &status, &bad, &b})
            ASSERT_EQ(StandInBus_Push(node, f), 0);
        cycle(0);
        std::vector<unsigned> ids;
        for (const tStandInGot &g : StandInGot)
            if (g.Kind == 'c') ids.push_back(g.Id);
        if (fd)
            EXPECT_EQ(ids, (std::vector<unsigned>{0x10, 0x11}));
        else
            EXPECT_EQ(ids, (std::vector<unsigned>{0x10, 0x12, 0x11}));
        if (!fd) {
            EXPECT_EQ(StandInGot[1].Data.size(), 8u); // nothing beyond the 8 bytes
        }
        EXPECT_EQ(CANIf_Mgr.Ifs[1]->Rx, fd ? 2u : 3u);

        // A read error that lasts: no frame, each cycle ends, warned once.
        StandInBus_Answer(fd ? "xlCanReceive" : "xlReceive", -1, 0xFF);
        ASSERT_EQ(StandInBus_Push(node, &a), 0);
        Reports.clear();
        StandInGot.clear();
        for (unsigned n = 1; n <= 3; ++n) cycle(n);
        EXPECT_TRUE(StandInGot.empty());
        EXPECT_EQ(Reports, (std::vector<std::string>{
                               "6: VECTORIO: CAN #0 (V0): read error 255=stand-in status 255; no "
                               "more frames this cycle",
                               "6: VECTORIO: CAN #1 (V1): read error 255=stand-in status 255; no "
                               "more frames this cycle"}));
        Reports.clear();
        CANIf_Cleanup();
        CANIf_Init_First();
    }
}

TEST_F(VECTORIO, ABusyQueueRefusesTheFrameAndAnotherErrorIsLogged)
{
    ASSERT_EQ(two(), 0);
    tCAN_Msg m = frame(0x100);
    StandInBus_SetTxRoom(nodeOfPort(1), 0);
    EXPECT_EQ(VECTORIO_Send(0, 0, &m), -1);
    EXPECT_EQ(CANIf_Send(0, 0, &m), -1);
    EXPECT_TRUE(Reports.empty());
    StandInBus_SetTxRoom(nodeOfPort(1), -1);
    StandInBus_Answer("xlCanTransmit", 1, 101);
    EXPECT_EQ(VECTORIO_Send(0, 0, &m), -2);
    EXPECT_EQ(Reports,
              std::vector<std::string>{
                  "0: VECTORIO_Send: xlDriver returned with error: 101=stand-in status 101\n"});
    EXPECT_EQ(VECTORIO_Send(0, 0, &m), 0);
    cycle(0);
    EXPECT_EQ(StandInGot.size(), 1u); // only the frame the library took
}

TEST_F(VECTORIO, TheConfigurationAndFramesArePrintedOnRequest)
{
    setenv("VECTORIO", "lTRC", 1);
    setenv("XLSTANDIN_COUNT", "1000", 1); // a count beyond the table is cut to it
    LogCatch::start();
    ASSERT_EQ(two(), 0);
    tCAN_Msg m = frame(0x105);
    ASSERT_EQ(CANIf_Send(0, 0, &m), 0);
    cycle(0);
    std::string all = takeCaughtInfo();
    EXPECT_NE(
        all.find("XL Driver Hardware Configuration: 64 channels available, CAN-capable are:\n"),
        std::string::npos)
        << all;
    EXPECT_NE(all.find("  Ch.05, CM:0x0020, hwType:55, hwIndex:00, hwChannel:01, sn: 23456, "
                       "an:7112, name= StandIn type 55 Channel, transceiverName= On board CAN "
                       "1051cap\n"),
              std::string::npos)
        << all;
    EXPECT_EQ(all.find("Ch.06"), std::string::npos) << all; // the LIN channel is not listed
    EXPECT_NE(all.find("  Ch.07, CM:0x0080, hwType:01, hwIndex:00, hwChannel:00, sn:     0, an:0, "
                       "name= StandIn type 1 Channel ,\n"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("\nTx[0/0] Vector - ID:0x105 (IDE:0) at Time = "), std::string::npos) << all;
    EXPECT_NE(all.find("\nRx[1/1] Vector - ID:0x105 (IDE:0) at Time = "), std::string::npos) << all;
    EXPECT_NE(all.find("; Length=8\nData: 01 02 03 04 05 06 07 08\n"), std::string::npos) << all;
}

TEST_F(VECTORIO, CleanUpClosesThePortsAndUnloadsTheLibrary)
{
    ASSERT_EQ(two(), 0);
    ASSERT_TRUE(libraryLoaded(VXL_STANDIN_PATH));
    StandInBus_ClearCalls();
    CANIf_Cleanup();
    EXPECT_EQ(standInCalls(), (std::vector<std::string>{"xlDeactivateChannel(1, 0x1)",
                                                        "xlDeactivateChannel(2, 0x2)",
                                                        "xlClosePort(1)", "xlClosePort(2)"}));
    EXPECT_FALSE(libraryLoaded(VXL_STANDIN_PATH));
    tCAN_Msg m = frame(1);
    EXPECT_EQ(VECTORIO_Send(0, 0, &m), -3);
    EXPECT_EQ(VECTORIO_Recv(0, 0, &m), -3);
    EXPECT_EQ(VECTORIO_Start(0), -2);
    CANIf_Init_First();
}

TEST_F(VECTORIO, TheCycleAllocatesNothing)
{
    ASSERT_EQ(two(true), 0);
    CANIf_DeleteCallback(1, standInGotClassic, nullptr); // the tests' callbacks allocate
    CANIf_DeleteCallbackFD(1, standInGotFD, nullptr);
    StandInBus_SetRecording(0);
    tCANFD_Msg m = fdFrame(0x100);
    tCAN_Msg c = frame(0x101);
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is not the counting one";
    EXPECT_EQ(allocsOverCycles(200,
                               [&](unsigned) {
                                   for (int k = 0; k < 5; ++k) {
                                       CANIf_SendFD(0, 0, &m);
                                       CANIf_Send(0, 0, &c);
                                   }
                               }),
              0);
    EXPECT_EQ(CANIf_Mgr.Ifs[1]->Rx, 10u);
}

} // namespace
