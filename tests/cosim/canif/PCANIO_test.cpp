// The PCAN adapter through the CAN layer on the stand-in PCAN-Basic library (PCANStandIn.cpp on
// the shared stand-in bus): channel handles and bit-rate codes as the journal of calls shows
// them, the FD initialisation text, filters, frames both ways between two PCAN channels, the
// device's status events, lasting read errors, busy and over-long frames, the frame print,
// a library that cannot be loaded or lacks calls, the library unloaded at clean-up.
#include "tests/cosim/canif/CANIf_TestUtil.h"

#include "cosim/canif/pcanio.h"
#include "cosim/canif/pcanio_Lib.h"
#include "tests/cosim/canif/StandInBus.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"

#include <cstdlib>
#include <vector>

namespace {

// What a receive callback saw.
struct tGot {
    int IfNum;
    char Kind; // 'c' classic, 'f' FD callback
    unsigned Id, IDE, RTR, DLC, FDF, BRS, ESI;
    std::vector<uint8_t> Data;
};
std::vector<tGot> Got;

int gotClassic(int ifNum, unsigned, tCAN_Msg *m, void *)
{
    Got.push_back({ifNum, 'c', m->Id, m->IDE, m->RTR, m->DLC, 0, 0, 0,
                   std::vector<uint8_t>(m->Data, m->Data + CAN_ClassicLen(m->DLC))});
    return 0;
}

int gotFD(int ifNum, unsigned, tCANFD_Msg *m, void *)
{
    Got.push_back({ifNum, 'f', m->Id, m->IDE, m->RTR, m->DLC, m->FDF, m->BRS, m->ESI,
                   std::vector<uint8_t>(m->Data, m->Data + CAN_DLC2Len(m->DLC))});
    return 0;
}

class PCANIO : public CANIfFixture {
  protected:
    void SetUp() override
    {
        CANIfFixture::SetUp();
        StandInBus_Reset();
        setenv("LIB_PCANBASIC", PCAN_STANDIN_PATH, 1);
        unsetenv("PCANIO");
        Got.clear();
    }
    void TearDown() override
    {
        CANIfFixture::TearDown();
        PCANIO_Terminate(); // also after a test that loaded the library by hand
        unsetenv("LIB_PCANBASIC");
        unsetenv("PCANIO");
    }

    // The journal's calls whose text begins with prefix (all with "").
    static std::vector<std::string> calls(const std::string &prefix = "")
    {
        std::vector<std::string> v;
        for (int i = 0; i < StandInBus_nCallsMade(); ++i)
            if (std::string c = StandInBus_Call(i); c.rfind(prefix, 0) == 0) v.push_back(c);
        return v;
    }

    // Two classic PCAN interfaces on USB slot 5, channels 0 (PCAN_A) and 1 (PCAN_B), started,
    // with the callbacks on PCAN_B; more lines follow.
    int twoClassic(const std::string &more = "")
    {
        const int rc = setUp("CAN.0 = 5 PCAN\nCAN.0.Channel.0 = PCAN_A\n"
                             "CAN.0.Channel.0.Config = 500000\nCAN.0.Channel.1 = PCAN_B\n"
                             "CAN.0.Channel.1.Config = 500000\n" +
                             more);
        if (rc != 0) return rc;
        CANIf_Start("PCAN_A");
        CANIf_Start("PCAN_B");
        CANIf_AddCallback(1, gotClassic, nullptr);
        CANIf_AddCallbackFD(1, gotFD, nullptr);
        return 0;
    }

    // Two CAN FD interfaces at 500 kbit/s and 2 Mbit/s on an 80 MHz clock, slot 5 channels 0
    // and 1.
    int twoFD()
    {
        const int rc = setUp("CAN.0 = 5 PCAN\n"
                             "CAN.0.Channel.0 = PCAN_A\nCAN.0.Channel.0.Config = 500000 13 2 1 80\n"
                             "CAN.0.Channel.0.ConfigFD = 2000000 7 2 1\n"
                             "CAN.0.Channel.1 = PCAN_B\nCAN.0.Channel.1.Config = 500000 13 2 1 80\n"
                             "CAN.0.Channel.1.ConfigFD = 2000000 7 2 1\n");
        if (rc != 0) return rc;
        CANIf_Start("PCAN_A");
        CANIf_Start("PCAN_B");
        CANIf_AddCallback(1, gotClassic, nullptr);
        CANIf_AddCallbackFD(1, gotFD, nullptr);
        return 0;
    }

    static int nodeOf(unsigned handle) { return StandInBus_Find("PCAN", handle); }
};

TEST_F(PCANIO, ChannelHandlesAndBitRatesReachTheLibraryAsItsInitialisationCalls)
{
    // (module entry, .Config, .ConfigFD or "", the initialisation call expected)
    const struct {
        const char *Slot;
        int Channel;
        const char *Config, *ConfigFD, *Call;
    } cases[] = {
        {"5", 0, "500000", "", "CAN_Initialize(0x51, 0x001C, 0, 0, 0)"},
        {"4", 8, "83333", "", "CAN_Initialize(0x409, 0x4585, 0, 0, 0)"},
        {"5", 15, "125000", "", "CAN_Initialize(0x510, 0x031C, 0, 0, 0)"},
        {"0", 7, "1000000", "", "CAN_Initialize(0x8, 0x0014, 0, 0, 0)"},
        // 80 MHz / ((13 + 2 + 1) x 500 kbit/s) = prescaler 10; / ((7 + 2 + 1) x 2 Mbit/s) = 4.
        {"5", 1, "500000 13 2 1 80", "2000000 7 2 1",
         "CAN_InitializeFD(0x52, \"f_clock=80000000,nom_brp=10,nom_tseg1=13,nom_tseg2=2,"
         "nom_sjw=1,data_brp=4,data_tseg1=7,data_tseg2=2,data_sjw=1\")"},
        // A data phase without prescaler (0 given) passes the nominal timing alone.
        {"5", 2, "1000000 63 16 16 80", "2000000 0 0 0 0",
         "CAN_InitializeFD(0x53, \"f_clock=80000000,nom_brp=1,nom_tseg1=63,nom_tseg2=16,"
         "nom_sjw=16\")"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Call);
        StandInBus_Reset();
        std::string body = std::string("CAN.0 = ") + c.Slot + " PCAN\nCAN.0.Channel." +
                           std::to_string(c.Channel) + " = P\nCAN.0.Channel." +
                           std::to_string(c.Channel) + ".Config = " + c.Config + "\n";
        if (c.ConfigFD[0])
            body +=
                "CAN.0.Channel." + std::to_string(c.Channel) + ".ConfigFD = " + c.ConfigFD + "\n";
        ASSERT_EQ(setUp(body), 0);
        const std::vector<std::string> init = calls("CAN_Initialize");
        ASSERT_EQ(init.size(), 1u);
        EXPECT_EQ(init[0], c.Call);
        CANIf_Cleanup();
        CANIf_Init_First();
    }
    EXPECT_EQ(PCANIO_Handle(5, 0), 0x51u);
    EXPECT_EQ(PCANIO_Handle(4, 8), 0x409u);
}

TEST_F(PCANIO, ASecondInitialisationReturnsOneWithoutACall)
{
    ASSERT_EQ(twoClassic(), 0);
    const int before = StandInBus_nCallsMade();
    EXPECT_EQ(PCANIO_SetCommParam(5, 0, 250000, 0, nullptr, nullptr), 1);
    EXPECT_EQ(StandInBus_nCallsMade(), before);
    // Out of range or not loaded: -2 without a call.
    EXPECT_EQ(PCANIO_SetCommParam(9, 0, 500000, 0, nullptr, nullptr), -2);
    EXPECT_EQ(PCANIO_SetCommParam(0, 16, 500000, 0, nullptr, nullptr), -2);
    EXPECT_EQ(StandInBus_nCallsMade(), before);
}

TEST_F(PCANIO, FiltersOpenForAllAndCloseBeforeTheFirstRange)
{
    ASSERT_EQ(twoClassic("CAN.0.Channel.1.IdFilter:\n\t256 16 std,can\n"
                         "\t419885312 255 ext,can\n"),
              0);
    // PCAN_A without filter: opened once; PCAN_B: closed once, then each range id .. id + n.
    EXPECT_EQ(calls("CAN_SetValue(0x51"), std::vector<std::string>{"CAN_SetValue(0x51, 4, 1, 4)"});
    EXPECT_EQ(calls("CAN_SetValue(0x52"), std::vector<std::string>{"CAN_SetValue(0x52, 4, 0, 4)"});
    EXPECT_EQ(calls("CAN_FilterMessages"),
              (std::vector<std::string>{"CAN_FilterMessages(0x52, 0x100, 0x110, 0)",
                                        "CAN_FilterMessages(0x52, 0x1906F100, 0x1906F1FF, 2)"}));
    // The ranges at work: 0x110 is the last standard identifier taken, 0x111 is not.
    for (unsigned id : {0x0FFu, 0x100u, 0x110u, 0x111u}) {
        tCAN_Msg m = frame(id);
        ASSERT_EQ(CANIf_Send(0, 0, &m), 0);
    }
    cycle(0);
    ASSERT_EQ(Got.size(), 2u);
    EXPECT_EQ(Got[0].Id, 0x100u);
    EXPECT_EQ(Got[1].Id, 0x110u);
    // A range again closes nothing more; both negative opens.
    EXPECT_EQ(PCANIO_EnableIds(5, 1, CANIf_Match_Std, 0x300, 0), 0);
    EXPECT_EQ(calls("CAN_SetValue(0x52").size(), 1u);
    EXPECT_EQ(PCANIO_EnableIds(5, 1, CANIf_Match_Std, -1, -1), 0);
    EXPECT_EQ(calls("CAN_SetValue(0x52").back(), "CAN_SetValue(0x52, 4, 1, 4)");
    EXPECT_EQ(PCANIO_EnableIds(5, 3, CANIf_Match_Std, 1, 1), -1); // not initialised
}

TEST_F(PCANIO, ClassicFramesCrossTheBusBothWays)
{
    ASSERT_EQ(twoClassic(), 0);
    // (identifier, IDE, RTR, DLC, journal's write)
    const struct {
        unsigned Id, IDE, RTR, DLC;
        const char *Write;
    } cases[] = {
        {0x123, 0, 0, 8, "CAN_Write(0x51, 0x123, 0x00, 8, [01 02 03 04 05 06 07 08])"},
        {0x18DAF110, 1, 0, 3, "CAN_Write(0x51, 0x18DAF110, 0x02, 3, [01 02 03 00 00 00 00 00])"},
        {0x7FF, 0, 1, 0, "CAN_Write(0x51, 0x7FF, 0x01, 0, [00 00 00 00 00 00 00 00])"},
        {0x1FFFFFFF, 1, 1, 1, "CAN_Write(0x51, 0x1FFFFFFF, 0x03, 1, [01 00 00 00 00 00 00 00])"},
    };
    for (const auto &c : cases) {
        tCAN_Msg m = frame(c.Id);
        m.IDE = c.IDE;
        m.RTR = c.RTR;
        m.DLC = c.DLC;
        ASSERT_EQ(CANIf_Send(0, 0, &m), 0);
    }
    cycle(0);
    const std::vector<std::string> writes = calls("CAN_Write(");
    ASSERT_EQ(writes.size(), std::size(cases));
    ASSERT_EQ(Got.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].Write);
        EXPECT_EQ(writes[i], cases[i].Write);
        EXPECT_EQ(Got[i].Kind, 'c');
        EXPECT_EQ(Got[i].Id, cases[i].Id);
        EXPECT_EQ(Got[i].IDE, cases[i].IDE);
        EXPECT_EQ(Got[i].RTR, cases[i].RTR);
        ASSERT_EQ(Got[i].DLC, cases[i].DLC);
        for (unsigned k = 0; k < cases[i].DLC; ++k) EXPECT_EQ(Got[i].Data[k], k + 1);
    }
    EXPECT_EQ(CANIf_Mgr.Ifs[1]->Rx, std::size(cases));
    // No FD sends on a classic channel.
    tCANFD_Msg fd{};
    EXPECT_EQ(PCANIO_SendFD(5, 0, &fd), -2);
}

TEST_F(PCANIO, FDFramesAndClassicFramesInFDRecordsCrossTheBus)
{
    ASSERT_EQ(twoFD(), 0);
    // (identifier, IDE, FDF, BRS, ESI, DLC, message type in the journal)
    const struct {
        unsigned Id, IDE, FDF, BRS, ESI, DLC, Type;
    } cases[] = {
        {0x123, 0, 1, 1, 0, 13, 0x0C},      // 32 bytes, bit-rate switch
        {0x18DAF110, 1, 1, 0, 1, 15, 0x16}, // 64 bytes, extended, error state
        {0x200, 0, 0, 0, 0, 4, 0x00},       // a classic frame in the FD record
    };
    for (const auto &c : cases) {
        tCANFD_Msg m{};
        m.Id = c.Id;
        m.IDE = c.IDE;
        m.FDF = c.FDF;
        m.BRS = c.BRS;
        m.ESI = c.ESI;
        m.DLC = c.DLC;
        for (int k = 0; k < 64; ++k) m.Data[k] = static_cast<uint8_t>(0xA0 + k);
        ASSERT_EQ(CANIf_SendFD(0, 0, &m), 0);
    }
    // A classic frame sent on an FD channel goes out as an FD message without FD format.
    tCAN_Msg classic = frame(0x321);
    classic.DLC = 2;
    ASSERT_EQ(CANIf_Send(0, 0, &classic), 0);
    cycle(0);

    const std::vector<std::string> writes = calls("CAN_WriteFD(");
    ASSERT_EQ(writes.size(), 4u);
    for (size_t i = 0; i < std::size(cases); ++i) {
        char head[64];
        snprintf(head, sizeof head, "CAN_WriteFD(0x51, 0x%X, 0x%02X, %u, [A0 A1", cases[i].Id,
                 cases[i].Type, cases[i].DLC);
        EXPECT_EQ(writes[i].rfind(head, 0), 0u) << writes[i];
    }
    EXPECT_EQ(writes[3], "CAN_WriteFD(0x51, 0x321, 0x00, 2, [01 02])");

    // The FD callbacks see every frame; the classic ones only the frames without FD format.
    std::vector<tGot> fd, cl;
    for (const tGot &g : Got) (g.Kind == 'f' ? fd : cl).push_back(g);
    ASSERT_EQ(fd.size(), 4u);
    ASSERT_EQ(cl.size(), 2u);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(fd[i].Id, cases[i].Id);
        EXPECT_EQ(fd[i].IDE, cases[i].IDE);
        EXPECT_EQ(fd[i].FDF, cases[i].FDF);
        EXPECT_EQ(fd[i].BRS, cases[i].BRS);
        EXPECT_EQ(fd[i].ESI, cases[i].ESI);
        ASSERT_EQ(fd[i].DLC, cases[i].DLC);
        const unsigned len = CAN_DLC2Len(cases[i].DLC);
        ASSERT_EQ(fd[i].Data.size(), len);
        EXPECT_EQ(fd[i].Data[len - 1], 0xA0 + len - 1);
    }
    EXPECT_EQ(cl[0].Id, 0x200u);
    EXPECT_EQ(cl[1].Id, 0x321u);
    EXPECT_EQ(cl[1].Data, (std::vector<uint8_t>{1, 2}));
    // The classic receive of an FD channel skips a frame of more than 8 bytes.
    tStandInFrame twelve{}, eight{};
    twelve.Id = 0x400;
    twelve.Fd = 1;
    twelve.Len = 12;
    eight.Id = 0x401;
    eight.Fd = 1;
    eight.Len = 8;
    eight.Data[7] = 0x77;
    StandInBus_Push(nodeOf(0x52), &twelve);
    StandInBus_Push(nodeOf(0x52), &eight);
    tCAN_Msg m{};
    m.Reserved[0] = 0xEE;
    ASSERT_EQ(PCANIO_Recv(5, 1, &m), 0);
    EXPECT_EQ(m.Id, 0x401u);
    EXPECT_EQ(m.DLC, 8u);
    EXPECT_EQ(m.Data[7], 0x77);
    EXPECT_EQ(m.Reserved[0], 0xEE);
    EXPECT_EQ(PCANIO_Recv(5, 1, &m), -1);
}

TEST_F(PCANIO, AClassicCodeAbove8WarnsAndGoesOutWithoutData)
{
    ASSERT_EQ(twoClassic(), 0);
    tCAN_Msg m = frame(0x100);
    m.DLC = 12;
    ASSERT_EQ(CANIf_Send(0, 0, &m), 0);
    EXPECT_TRUE(reported("out->LEN=12 > 8\n"));
    EXPECT_EQ(
        calls("CAN_Write("),
        std::vector<std::string>{"CAN_Write(0x51, 0x100, 0x00, 12, [00 00 00 00 00 00 00 00])"});
}

TEST_F(PCANIO, StatusEventsAndOverlongFramesAreNoFramesOrCutToTheRecord)
{
    ASSERT_EQ(twoClassic(), 0);
    const int node = nodeOf(0x52);
    tStandInFrame status{};
    status.Status = 1;
    status.Code = 0x4;
    tStandInFrame longer{};
    longer.Id = 0x10;
    longer.Len = 8;
    longer.RawDlc = 12; // a length field above 8
    for (int k = 0; k < 8; ++k) longer.Data[k] = static_cast<uint8_t>(0x10 + k);
    StandInBus_Push(node, &status);
    StandInBus_Push(node, &status);
    StandInBus_Push(node, &longer);
    StandInBus_Push(node, &status);
    cycle(0);
    ASSERT_EQ(Got.size(), 1u);
    EXPECT_EQ(CANIf_Mgr.Ifs[1]->Rx, 1u);
    EXPECT_EQ(Got[0].Id, 0x10u);
    EXPECT_EQ(Got[0].DLC, 8u);
    EXPECT_EQ(Got[0].Data[7], 0x17);

    // FD: a code field above 15 is taken as 15.
    tCANFD_Msg fm{};
    CANIf_Cleanup();
    CANIf_Init_First();
    StandInBus_Reset();
    ASSERT_EQ(twoFD(), 0);
    tStandInFrame wide{};
    wide.Id = 0x20;
    wide.Fd = 1;
    wide.Len = 64;
    wide.RawDlc = 20;
    wide.Data[63] = 0x63;
    StandInBus_Push(nodeOf(0x52), &status);
    StandInBus_Push(nodeOf(0x52), &wide);
    ASSERT_EQ(PCANIO_RecvFD(5, 1, &fm), 0);
    EXPECT_EQ(fm.Id, 0x20u);
    EXPECT_EQ(fm.DLC, 15u);
    EXPECT_EQ(fm.Data[63], 0x63);
    EXPECT_EQ(PCANIO_RecvFD(5, 1, &fm), -1);
}

TEST_F(PCANIO, ALastingReadErrorEndsTheReadingOfTheCycleAndIsWarnedOnce)
{
    for (bool fd : {false, true}) {
        SCOPED_TRACE(fd ? "FD" : "classic");
        CANIf_Cleanup();
        CANIf_Init_First();
        StandInBus_Reset();
        Reports.clear();
        ASSERT_EQ(fd ? twoFD() : twoClassic(), 0);
        const char *read = fd ? "CAN_ReadFD(0x52" : "CAN_Read(0x52";
        StandInBus_Answer(fd ? "CAN_ReadFD" : "CAN_Read", -1, 0x40000);
        StandInBus_ClearCalls();
        for (unsigned n = 0; n < 3; ++n) cycle(n);
        // One read a cycle, no frame counted, one warning.
        EXPECT_EQ(calls(read).size(), 3u);
        EXPECT_EQ(CANIf_Mgr.Ifs[1]->Rx, 0u);
        int warned = 0;
        for (const std::string &r : Reports)
            if (r.find("PCANIO: CAN 5/1: read error 0x40000: stand-in status 0x40000") !=
                std::string::npos)
                ++warned;
        EXPECT_EQ(warned, 1);
        // The error gone, frames come again.
        StandInBus_Answer(fd ? "CAN_ReadFD" : "CAN_Read", 0, 0);
        tCAN_Msg m = frame(0x55);
        ASSERT_EQ(CANIf_Send(0, 0, &m), 0);
        cycle(3);
        EXPECT_EQ(CANIf_Mgr.Ifs[1]->Rx, 1u);
    }
    // A device that reports nothing but its status ends a read too.
    StandInBus_Answer("CAN_ReadFD", 0, 0);
    tStandInFrame status{};
    status.Status = 1;
    for (int k = 0; k < 200; ++k) StandInBus_Push(nodeOf(0x52), &status);
    tCANFD_Msg fm{};
    EXPECT_EQ(PCANIO_RecvFD(5, 1, &fm), -1);
    EXPECT_EQ(StandInBus_Pending(nodeOf(0x52)), 200 - 64);
}

TEST_F(PCANIO, ABusyOrRefusingLibraryFailsTheSend)
{
    ASSERT_EQ(twoClassic(), 0);
    StandInBus_SetTxRoom(nodeOf(0x51), 1);
    tCAN_Msg m = frame(0x100);
    EXPECT_EQ(CANIf_Send(0, 0, &m), 0);
    EXPECT_EQ(CANIf_Send(0, 0, &m), -1); // the transmit queue is full
    StandInBus_SetTxRoom(nodeOf(0x51), -1);
    StandInBus_Answer("CAN_Write", 1, 0x4);
    EXPECT_EQ(CANIf_Send(0, 0, &m), -1);
    EXPECT_EQ(CANIf_Send(0, 0, &m), 0);
    cycle(0);
    EXPECT_EQ(CANIf_Mgr.Ifs[0]->Tx, 2u);
    EXPECT_EQ(CANIf_Mgr.Ifs[1]->Rx, 2u);
}

TEST_F(PCANIO, StartUpFailsWithoutLibraryOrNominalTimingOrWhenTheChannelIsRefused)
{
    // (LIB_PCANBASIC or NULL, slot, .Config, .ConfigFD, armed refusal, the error, calls of the
    // initialisation)
    const struct {
        const char *Lib, *Slot, *Config, *ConfigFD, *Refuse, *Error;
        size_t nInitCalls;
    } cases[] = {
        {"/nonexistent/libpcan.so", "5", "500000", "", "",
         "1: PCANIO: Error loading /nonexistent/libpcan.so", 0},
        {nullptr, "5", "500000", "", "", "1: PCANIO: Error loading libpcanbasic.so", 0},
        {PCAN_STANDIN_PATH, "5", "500000", "2000000", "",
         "1: PCANIO: Missing PCAN-FD nominal configuration", 0},
        {PCAN_STANDIN_PATH, "5", "500000", "", "CAN_Initialize",
         "1: PCANIO: stand-in status 0x40000", 1},
        {PCAN_STANDIN_MINIMAL_PATH, "5", "500000", "", "CAN_Initialize",
         "1: PCANIO: PCANIO_SetCommParam", 1},
        // Refused by the adapter without a call: the start-up says why.
        {PCAN_STANDIN_PATH, "9", "500000", "", "",
         "1: PCANIO: CAN Interface 'P': slot 9, channel 0 out of range (0 to 8, 0 to 15)", 0},
        // A library that is none of PCAN-Basic (the stand-ins' bus).
        {STANDIN_BUS_PATH, "5", "500000", "", "",
         "1: PCANIO: CAN Interface 'P': the library lacks CAN_Initialize", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Error);
        CANIf_Cleanup();
        CANIf_Init_First();
        StandInBus_Reset();
        Reports.clear();
        if (c.Lib != nullptr)
            setenv("LIB_PCANBASIC", c.Lib, 1);
        else
            unsetenv("LIB_PCANBASIC");
        if (c.Refuse[0]) {
            StandInBus_Answer(c.Refuse, 1, 0x4);
            StandInBus_Answer("CAN_GetStatus", 1, 0x40000);
        }
        std::string body = std::string("CAN.0 = ") + c.Slot +
                           " PCAN\nCAN.0.Channel.0 = P\nCAN.0.Channel.0.Config = " + c.Config +
                           "\n";
        if (c.ConfigFD[0]) body += "CAN.0.Channel.0.ConfigFD = " + std::string(c.ConfigFD) + "\n";
        ASSERT_EQ(read(body), 0);
        EXPECT_EQ(CANIf_Init(), -1);
        EXPECT_TRUE(reported(c.Error));
        EXPECT_EQ(calls("CAN_Initialize").size(), c.nInitCalls);
    }
}

TEST_F(PCANIO, ALibraryWithoutSomeCallsRefusesTheirOperations)
{
    setenv("LIB_PCANBASIC", PCAN_STANDIN_MINIMAL_PATH, 1);
    ASSERT_EQ(twoClassic(), 0);
    EXPECT_EQ(calls("CAN_FilterMessages").size(), 0u);
    EXPECT_EQ(PCANIO_EnableIds(5, 0, CANIf_Match_Std, 0x100, 1), -2);
    EXPECT_EQ(PCANIO_GetStatus(5, 0, nullptr), static_cast<unsigned>(PCANIO_StatusNone));
    // What it has works.
    tCAN_Msg m = frame(0x100);
    EXPECT_EQ(CANIf_Send(0, 0, &m), 0);
    cycle(0);
    EXPECT_EQ(Got.size(), 1u);
    EXPECT_EQ(PCANIO_Reset(5, 0), 0);
    EXPECT_EQ(PCANIO_Reset(9, 0), -2);
}

TEST_F(PCANIO, UserCallsReachTheChannelHandle)
{
    ASSERT_EQ(twoClassic(), 0);
    char text[256] = "";
    StandInBus_Answer("CAN_GetStatus", 1, 0x8);
    EXPECT_EQ(PCANIO_GetStatus(5, 1, text), 0x8u);
    EXPECT_STREQ(text, "stand-in status 0x8");
    EXPECT_EQ(PCANIO_GetStatus(9, 1, text), static_cast<unsigned>(PCANIO_StatusNone));
    uint32_t v = 7;
    EXPECT_EQ(PCANIO_GetValue(5, 1, 0x104, &v, 4), 0); // the parameter's low 8 bits: 4
    EXPECT_EQ(v, 1u);                                  // the filter is open
    EXPECT_EQ(PCANIO_GetValue(5, 1, 4, nullptr, 4), -2);
    v = 0;
    EXPECT_EQ(PCANIO_SetValue(5, 1, 4, &v, 4), 0);
    EXPECT_EQ(calls("CAN_SetValue(0x52").back(), "CAN_SetValue(0x52, 4, 0, 4)");
    EXPECT_EQ(PCANIO_SetValue(5, 1, 99, &v, 4), -1); // refused by the library
}

TEST_F(PCANIO, FramesArePrintedOnRequest)
{
    setenv("PCANIO", "lTR", 1);
    ASSERT_EQ(twoClassic(), 0);
    LogCatch::start();
    tCAN_Msg m = frame(0x105, 1);
    ASSERT_EQ(CANIf_Send(0, 0, &m), 0);
    cycle(0);
    std::string all = takeCaughtInfo();
    EXPECT_NE(all.find("\nTx[5/0] PCAN - ID:0x105 (IDE:0) at Time = "), std::string::npos) << all;
    EXPECT_NE(all.find("\nRx[5/1] PCAN - ID:0x105 (IDE:0) at Time = "), std::string::npos) << all;
    EXPECT_NE(all.find("; Length=8\nData: 01 02 03 04 05 06 07 08\n"), std::string::npos) << all;

    // Without 'l' nothing is printed.
    CANIf_Cleanup();
    CANIf_Init_First();
    setenv("PCANIO", "TR", 1);
    ASSERT_EQ(twoClassic(), 0);
    LogCatch::start();
    ASSERT_EQ(CANIf_Send(0, 0, &m), 0);
    cycle(1);
    all = takeCaughtInfo();
    EXPECT_EQ(all.find("PCAN - ID"), std::string::npos) << all;
}

TEST_F(PCANIO, CleanUpClosesTheChannelsAndUnloadsTheLibrary)
{
    ASSERT_EQ(twoClassic(), 0);
    ASSERT_TRUE(libraryLoaded(PCAN_STANDIN_PATH));
    StandInBus_ClearCalls();
    CANIf_Cleanup();
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"CAN_Uninitialize(0x51)", "CAN_Uninitialize(0x52)"}));
    EXPECT_FALSE(libraryLoaded(PCAN_STANDIN_PATH));
    // Closed channels and an unloaded library refuse everything.
    EXPECT_EQ(PCANIO_CloseComm(5, 0), -2);
    tCAN_Msg m = frame(1);
    EXPECT_EQ(PCANIO_Send(5, 0, &m), -2);
    EXPECT_EQ(PCANIO_Recv(5, 0, &m), -2);
    CANIf_Init_First();
}

TEST_F(PCANIO, TheBusIsSharedByEveryStandInLoadedIntoTheProgram)
{
    // The adapter on one stand-in library, a second one (the minimal build) opened by hand as
    // another vendor's stand-in would be: both meet on the one bus, either way.
    ASSERT_EQ(twoClassic(), 0);
    void *other = dlopen(PCAN_STANDIN_MINIMAL_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(other, nullptr) << dlerror();
    auto init = reinterpret_cast<tPCANIO_Initialize>(dlsym(other, "CAN_Initialize"));
    auto rd = reinterpret_cast<tPCANIO_Read>(dlsym(other, "CAN_Read"));
    auto wr = reinterpret_cast<tPCANIO_Write>(dlsym(other, "CAN_Write"));
    ASSERT_TRUE(init && rd && wr);
    ASSERT_EQ(init(0x61, 0x001C, 0, 0, 0), 0u);
    tCAN_Msg m = frame(0x2A0);
    ASSERT_EQ(CANIf_Send(0, 0, &m), 0);
    tPCANIO_Msg got{};
    ASSERT_EQ(rd(0x61, &got, nullptr), 0u);
    EXPECT_EQ(got.Id, 0x2A0u);
    EXPECT_EQ(got.Len, 8u);
    EXPECT_EQ(got.Data[7], 8);
    tPCANIO_Msg back{};
    back.Id = 0x2A1;
    back.Len = 1;
    back.Data[0] = 0x5A;
    ASSERT_EQ(wr(0x61, &back), 0u);
    cycle(0);
    ASSERT_EQ(Got.size(), 2u); // PCAN_B heard both: PCAN_A's frame and the other library's
    EXPECT_EQ(Got[0].Id, 0x2A0u);
    EXPECT_EQ(Got[1].Id, 0x2A1u);
    EXPECT_EQ(Got[1].Data, std::vector<uint8_t>{0x5A});
    // Both journals are the one journal.
    EXPECT_EQ(calls("CAN_Initialize(0x61").size(), 1u);
    dlclose(other);
}

TEST_F(PCANIO, TheCycleAllocatesNothing)
{
    ASSERT_EQ(twoFD(), 0);
    CANIf_DeleteCallback(1, gotClassic, nullptr); // the tests' callbacks allocate
    CANIf_DeleteCallbackFD(1, gotFD, nullptr);
    StandInBus_SetRecording(0);
    tCANFD_Msg m = fdFrame(0x100);
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is not the counting one";
    EXPECT_EQ(allocsOverCycles(200,
                               [&](unsigned) {
                                   for (int k = 0; k < 10; ++k) CANIf_SendFD(0, 0, &m);
                               }),
              0);
    EXPECT_EQ(CANIf_Mgr.Ifs[1]->Rx, 10u);
}

} // namespace
