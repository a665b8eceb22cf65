// The CAN interface layer over the loopback driver library (two interfaces joined in memory):
// kinds and look-ups, initialisation with its filters, start and stop, receive callbacks,
// sending and receiving in the cycle, the bus load by the bits of each frame, the frame and
// configuration prints, the quantities, the parallel job, a cycle that allocates nothing.
#include "tests/cosim/canif/CANIf_TestUtil.h"

#include "cosim/canif/CANIf_Internal.h"
#include "cosim/canif/socketcan/SocketCAN_Filter.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

class CANIf : public CANIfFixture {};

// What a callback saw: (interface, cycle, identifier, data length code, first byte, kind).
struct tSeen {
    int IfNum;
    unsigned Cycle;
    unsigned Id;
    unsigned DLC;
    int First;
    char Kind; // 'c' classic callback, 'f' FD callback
    void *Data;
};
std::vector<tSeen> Seen;

int classicCb(int ifNum, unsigned cycle, tCAN_Msg *m, void *data)
{
    Seen.push_back({ifNum, cycle, m->Id, m->DLC, m->Data[0], 'c', data});
    return 0;
}

int fdCb(int ifNum, unsigned cycle, tCANFD_Msg *m, void *data)
{
    Seen.push_back({ifNum, cycle, m->Id, m->DLC, m->Data[0], 'f', data});
    return 0;
}

TEST_F(CANIf, KindsHaveTheirDisplayNames)
{
    EXPECT_STREQ(canif_module2Str(20076), "VX1121");
    EXPECT_STREQ(canif_module2Str(5), "CANIF_Unknown");
    EXPECT_STREQ(canif_module2Str(20041), "NI_PXIe");
    EXPECT_STREQ(canif_module2Str(20032), "VN2600");
    EXPECT_EQ(canif_str2Module("vn2610"), 20032);
    EXPECT_EQ(canif_str2Module("pcan"), CANIfMod_PCAN);
    EXPECT_EQ(canif_str2Module("Bogus"), CANIfMod_Unknown);
    EXPECT_TRUE(canif_isVector(20123));
    EXPECT_FALSE(canif_isVector(20041));
}

TEST_F(CANIf, InitGivesEachInterfaceItsFiltersOrOneForAllStandardFrames)
{
    ASSERT_EQ(setUp(loopBody("CAN.0.Channel.1.IdFilter:\n\t256 16 std,can\n\t1024 8 ext,canfd\n")),
              0);
    const tLoopRecord *a = LoopRecord(0), *b = LoopRecord(1);
    EXPECT_EQ(a->New, 1);
    EXPECT_EQ(a->Init, 1);
    EXPECT_EQ(a->Init_Finalize, 1);
    ASSERT_EQ(a->nEnableIds, 1);
    EXPECT_EQ(a->EnableIds[0][0], 5);
    EXPECT_EQ(a->EnableIds[0][1], -1);
    EXPECT_EQ(a->EnableIds[0][2], -1);
    ASSERT_EQ(b->nEnableIds, 2);
    EXPECT_EQ(b->EnableIds[0][0], 5);
    EXPECT_EQ(b->EnableIds[0][1], 256);
    EXPECT_EQ(b->EnableIds[0][2], 16);
    EXPECT_EQ(b->EnableIds[1][0], 10);
    EXPECT_EQ(b->EnableIds[1][1], 1024);

    tCANIf_Filter *f = nullptr;
    ASSERT_EQ(CANIf_GetFilter("LoopB", &f), 2);
    EXPECT_EQ(f[1].NumIds, 8);
    EXPECT_EQ(f[2].ID, 0); // the entry behind the last is zero
    EXPECT_EQ(f[2].Matchcode, 0u);
    free(f);
    EXPECT_EQ(CANIf_GetFilter("LoopA", &f), 0);
    EXPECT_TRUE(Reports.empty());
}

TEST_F(CANIf, AnInterfaceWithoutModuleIsSkippedAndGetsNothing)
{
    ASSERT_EQ(setUp(std::string("CANIf.LibPath = ") + LOOPBACK_PATH +
                    "\nCAN.0 = -1 User\nCAN.0.Channel.0 = LoopA\nCAN.0.Channel.0.Config = 1\n"
                    "CANIf.DeclQuants = 1\n"),
              0);
    EXPECT_EQ(Reports, std::vector<std::string>{"0: CANIf_Init: CAN Interface #1 (LoopA) "
                                                "initialization skipped: module User not present\n"});
    EXPECT_EQ(LoopRecord(0)->Init, 0);
    EXPECT_EQ(LoopRecord(0)->nEnableIds, 0);
    EXPECT_EQ(DDictGetEntry("CANIf.LoopA.Rx"), nullptr);
}

TEST_F(CANIf, AHardwareKindWithoutItsVendorLibraryFailsItsInit)
{
    unsetenv("LIB_PCANBASIC"); // the default name, which this machine has no library of
    ASSERT_EQ(read("CAN.0 = 2 PCAN\nCAN.0.Channel.0 = P\nCAN.0.Channel.0.Config = 500000 13 2 1 80\n"),
              0);
    EXPECT_EQ(CANIf_Init(), -1);
    EXPECT_TRUE(reported("1: PCANIO: Error loading libpcanbasic.so"));
    Reports.clear();
    CANIf_Cleanup();
    CANIf_Init_First();
    ASSERT_EQ(setUp("CAN.0 = 0 Bogus\nCAN.0.Channel.0 = X\nCAN.0.Channel.0.Config = 500000\n"), 0);
    EXPECT_EQ(Reports, std::vector<std::string>{"0: CANIf: Unknown CAN module on interface 'X'"});
}

TEST_F(CANIf, LookUpsByAliasAndNumber)
{
    ASSERT_EQ(setUp(loopBody()), 0);
    EXPECT_EQ(CANIf_GetIfNum("LoopB"), 1);
    EXPECT_EQ(CANIf_GetSlot("LoopB"), 0);
    EXPECT_EQ(CANIf_GetChannel("LoopB"), 1);
    EXPECT_STREQ(CANIf_GetIfAlias(0), "LoopA");
    EXPECT_EQ(CANIf_Open("LoopA"), 0);
    EXPECT_EQ(LoopRecord(0)->Open, 1);
    tCANIf_Data d{};
    ASSERT_EQ(CANIf_GetDataByChannel(0, 1, &d), 0);
    EXPECT_STREQ(d.Alias, "LoopB");
    EXPECT_STREQ(d.Module, "User");
    EXPECT_EQ(d.Baudrate, 500000);
    free(d.Alias);
    EXPECT_EQ(CANIf_GetDataByName("", &d), -1);
    EXPECT_EQ(CANIf_GetDataByChannel(3, 3, &d), -1);
    EXPECT_TRUE(Reports.empty());

    EXPECT_EQ(CANIf_Open("nope"), -1);
    EXPECT_EQ(CANIf_Start("nope"), -1);
    EXPECT_EQ(CANIf_GetSlotByIfNum(7), -1);
    EXPECT_EQ(CANIf_GetIfAlias(-1), nullptr);
    EXPECT_EQ(Reports, (std::vector<std::string>{"0: CANIf_Open: Cannot find CAN Interface 'nope'\n",
                                                 "0: CANIf_Start: Cannot find CAN Interface 'nope'",
                                                 "0: CANIf_GetSlotByIfNum: Cannot find CAN Interface #7",
                                                 "0: CANIf_GetIfAlias: Cannot find CAN Interface #-1"}));
}

TEST_F(CANIf, StartAndStopSwitchOnceAndSendingNeedsAStartedInterface)
{
    ASSERT_EQ(setUp(loopBody()), 0);
    tCAN_Msg m = frame(0x123);
    EXPECT_EQ(CANIf_Send(0, 0, &m), -2);
    EXPECT_EQ(CANIf_Stop("LoopA"), 1);
    EXPECT_EQ(CANIf_Start("LoopA"), 0);
    EXPECT_EQ(CANIf_Start("LoopA"), 1);
    EXPECT_EQ(LoopRecord(0)->Start, 1);
    EXPECT_EQ(CANIf_Send(0, 9, &m), 0);
    EXPECT_EQ(LoopRecord(0)->LastSlot, 0); // the interface's slot and channel reach the module
    EXPECT_EQ(LoopRecord(0)->LastChannel, 0);
    EXPECT_EQ(CANIf_Send(5, 0, &m), -3);
    LoopRecord(0)->SendFails = 1;
    EXPECT_EQ(CANIf_Send(0, 0, &m), -1);
    cycle(0);
    EXPECT_EQ(CANIf_Mgr.Ifs[0]->Tx, 1u); // the refused frame counts neither as sent
    EXPECT_NEAR(CANIf_Mgr.Ifs[0]->Busload, 135.0 / 500000 * 100, 1e-12); // nor on the bus
    EXPECT_EQ(CANIf_Stop("LoopA"), 0);
    EXPECT_EQ(CANIf_Stop("LoopA"), 1);
    EXPECT_EQ(LoopRecord(0)->Stop, 1);
}

TEST_F(CANIf, FramesSentOnOneInterfaceReachTheOthersCallbacksInOrder)
{
    ASSERT_EQ(setUp(loopBody()), 0);
    int one, two;
    ASSERT_EQ(CANIf_AddCallback(1, classicCb, &one), 0);
    ASSERT_EQ(CANIf_AddCallback(1, classicCb, &two), 1);
    CANIf_Start("LoopA");
    CANIf_Start("LoopB");
    Seen.clear();
    tCAN_Msg a = frame(0x100, 10), b = frame(0x101, 20);
    ASSERT_EQ(CANIf_Send(0, 0, &a), 0);
    ASSERT_EQ(CANIf_Send(0, 0, &b), 0);
    cycle(7);
    ASSERT_EQ(Seen.size(), 4u);
    EXPECT_EQ(Seen[0].IfNum, 1);
    EXPECT_EQ(Seen[0].Cycle, 7u);
    EXPECT_EQ(Seen[0].Id, 0x100u);
    EXPECT_EQ(Seen[0].Data, &one);
    EXPECT_EQ(Seen[1].Data, &two);
    EXPECT_EQ(Seen[3].First, 20);
    EXPECT_EQ(CANIf_Mgr.Ifs[1]->Rx, 2u);
    EXPECT_EQ(CANIf_Mgr.Ifs[0]->Tx, 2u);
    EXPECT_EQ(LoopRecord(1)->In, 1);
    EXPECT_EQ(LoopRecord(1)->Out, 1);
}

TEST_F(CANIf, AStoppedInterfaceCountsWhatItReceivesButCallsNoCallback)
{
    ASSERT_EQ(setUp(loopBody()), 0);
    CANIf_AddCallback(1, classicCb, nullptr);
    Seen.clear();
    tCANFD_Msg m{};
    m.Id = 0x200;
    m.DLC = 8;
    LoopPush(1, &m);
    cycle(0);
    EXPECT_TRUE(Seen.empty());
    EXPECT_EQ(CANIf_Mgr.Ifs[1]->Rx, 1u);
    EXPECT_NEAR(CANIf_Mgr.Ifs[1]->Busload, 0.027, 1e-12);
    EXPECT_EQ(LoopRecord(1)->Out, 0); // nor its output
}

TEST_F(CANIf, CallbackListsKeepOrderAcrossDeletions)
{
    ASSERT_EQ(setUp(loopBody()), 0);
    int d1, d2, d3;
    EXPECT_EQ(CANIf_DeleteCallback(0, classicCb, &d1), -1); // an empty list
    CANIf_AddCallback(0, classicCb, &d1);
    CANIf_AddCallback(0, classicCb, &d2);
    EXPECT_EQ(CANIf_DeleteCallback(0, classicCb, &d3), 2); // none matches
    EXPECT_EQ(CANIf_DeleteCallback(0, classicCb, &d2), 1); // only the second goes
    EXPECT_EQ(CANIf_AddCallback(0, classicCb, &d3), 1);
    const tCANIf_CbList &l = CANIf_Mgr.Ifs[0]->Callbacks;
    ASSERT_EQ(l.Count, 2);
    EXPECT_EQ(l.First->Data, &d1);
    EXPECT_EQ(l.First->Next->Data, &d3);
    EXPECT_EQ(l.Last->Data, &d3);
    EXPECT_EQ(l.Last->Next, nullptr);
    EXPECT_EQ(CANIf_AddCallbackFD(4, fdCb, nullptr), -1);
    EXPECT_EQ(Reports, std::vector<std::string>{"0: CANIf_AddCallbackFD: Cannot find CAN Interface #4"});
}

TEST_F(CANIf, AnFDInterfaceHandsAClassicFrameToTheClassicCallbacksFirst)
{
    ASSERT_EQ(setUp(loopBody("CAN.0.Channel.1.ConfigFD = 2000000\n")), 0);
    ASSERT_EQ(CANIf_Mgr.Ifs[1]->CANFD_Flag, 1);
    CANIf_AddCallbackFD(1, fdCb, nullptr);
    CANIf_AddCallback(1, classicCb, nullptr);
    CANIf_Start("LoopB");
    Seen.clear();
    tCANFD_Msg classic{}, fd{}, odd{};
    classic.Id = 0x10;
    classic.DLC = 4;
    classic.Data[0] = 0xAA;
    fd.Id = 0x11;
    fd.FDF = 1;
    fd.DLC = 13;
    odd.Id = 0x12;
    odd.DLC = 12; // no FD frame, but a code beyond 8 bytes: it has no classic form
    LoopPush(1, &classic);
    LoopPush(1, &fd);
    LoopPush(1, &odd);
    cycle(0);
    ASSERT_EQ(Seen.size(), 4u);
    EXPECT_EQ(Seen[0].Kind, 'c');
    EXPECT_EQ(Seen[0].Id, 0x10u);
    EXPECT_EQ(Seen[0].DLC, 4u);
    EXPECT_EQ(Seen[0].First, 0xAA);
    EXPECT_EQ(Seen[1].Kind, 'f');
    EXPECT_EQ(Seen[1].Id, 0x10u);
    EXPECT_EQ(Seen[2].Kind, 'f');
    EXPECT_EQ(Seen[2].Id, 0x11u);
    EXPECT_EQ(Seen[3].Kind, 'f');
    EXPECT_EQ(Seen[3].Id, 0x12u);
}

// The bits of a frame by its fields (ISO 11898-1): start of frame, identifier, RTR/RRS, the
// control field's 6 bits (IDE, r0/FDF ... DLC), the data, 15 CRC bits and 3 delimiter bits, 7
// end-of-frame and 3 interframe bits, and the stuff bits counted as a quarter of data + 33.
TEST_F(CANIf, TheBusLoadCountsEachFramesBitsAtItsBitRate)
{
    const struct {
        int ide;
        unsigned len;
        int brs;
        double nom, data;
    } cases[] = {
        {0, 8, 0, 1 + 11 + 1 + 6 + 64 + 15 + 3 + 7 + 3 + 24, 0}, // 135
        {1, 8, 0, 1 + 29 + 1 + 6 + 64 + 15 + 3 + 7 + 3 + 24, 0}, // 153
        {0, 0, 0, 1 + 11 + 1 + 6 + 15 + 3 + 7 + 3 + 8, 0},       // 55
        {0, 64, 1, 1 + 11 + 1 + 6 + 15 + 3 + 7 + 3 + 136, 512},  // the data phase apart
    };
    for (const auto &k : cases) {
        double nom = 0, data = 0;
        can_calc_busload(&nom, &data, k.ide, k.len, k.brs);
        EXPECT_EQ(nom, k.nom);
        EXPECT_EQ(data, k.data);
    }

    // One 8-byte standard frame per 1 ms cycle at 500 kbit/s: 0.027 % more each cycle, the
    // 135 x 1000 bits of the last 1000 cycles (27 % of a second) after 1000, and so on.
    ASSERT_EQ(setUp(loopBody("CANIf.DeclQuants = 1\n")), 0);
    tCANFD_Msg m{};
    m.Id = 0x100;
    m.DLC = 8;
    const tCANIf *b = CANIf_Mgr.Ifs[1];
    double prev = 0;
    for (unsigned n = 0; n < 1500; ++n) {
        LoopPush(1, &m);
        cycle(n);
        ASSERT_EQ(b->Rx, 1u);
        if (n < 1000) {
            EXPECT_NEAR(b->Busload - prev, 0.027, 1e-9) << "cycle " << n;
        }
        prev = b->Busload;
    }
    EXPECT_NEAR(b->Busload, 27.0, 1e-9);
    // The quantity is the field: a test run stores what the cycle computed.
    EXPECT_EQ(DDictGetVar("CANIf.LoopB.Busload", nullptr, nullptr, nullptr), &b->Busload);
    EXPECT_EQ(DDictGetVar("CANIf.LoopB.Rx", nullptr, nullptr, nullptr), &b->Rx);
    // Without frames the load falls away as the cycles of the history are overwritten.
    for (unsigned n = 1500; n < 2000; ++n) cycle(n);
    EXPECT_NEAR(b->Busload, 13.5, 1e-9);
}

// The load is that of the frames of the last 1000 cycles and nothing else: frames of other
// lengths and rates before them (an earlier test run's traffic) leave no trace, a silent window
// shows 0 and a window of one 8-byte frame per cycle 27 % exactly as on an interface that saw
// only those, however long the program has run.
TEST_F(CANIf, TheBusLoadHoldsOnlyTheFramesOfItsLastThousandCycles)
{
    ASSERT_EQ(setUp(loopBody("CAN.0.Channel.1.ConfigFD = 2000000\n")), 0);
    const tCANIf *b = CANIf_Mgr.Ifs[1];
    auto push = [this](unsigned dlc, bool brs) {
        tCANFD_Msg m{};
        m.Id = 0x100;
        m.FDF = brs;
        m.BRS = brs;
        m.DLC = static_cast<uint8_t>(dlc);
        LoopPush(1, &m);
    };
    unsigned n = 0;
    for (; n < 2500; ++n) {
        for (unsigned k = 0; k < n % 7; ++k) push((n + k) % 9, false);
        if (n % 3 == 0) push(9 + n % 7, true);
        cycle(n);
    }
    for (const unsigned until = n + 1000; n < until; ++n) cycle(n);
    EXPECT_EQ(b->Busload, 0.0) << "a silent window";
    for (const unsigned until = n + 1000; n < until; ++n) {
        push(8, false);
        cycle(n);
    }
    const double afterTraffic = b->Busload;
    CANIf_Cleanup();
    CANIf_Init_First();
    ASSERT_EQ(setUp(loopBody("CAN.0.Channel.1.ConfigFD = 2000000\n")), 0);
    b = CANIf_Mgr.Ifs[1];
    for (n = 0; n < 1000; ++n) {
        push(8, false);
        cycle(n);
    }
    EXPECT_EQ(afterTraffic, b->Busload) << "the same window, the same load";
    EXPECT_NEAR(b->Busload, 27.0, 1e-9);
}

TEST_F(CANIf, CANFDFramesCountTheirDataPhaseAtTheDataBitRate)
{
    ASSERT_EQ(setUp(loopBody("CAN.0.Channel.1.ConfigFD = 2000000\n")), 0);
    tCANFD_Msg m{};
    m.Id = 0x100;
    m.FDF = 1;
    m.BRS = 1;
    m.DLC = 15; // 64 bytes
    LoopPush(1, &m);
    cycle(0);
    // 47 bits of frame and 136 stuff bits at 500 kbit/s, 512 data bits at 2 Mbit/s
    const double nom = 1 + 11 + 1 + 6 + 15 + 3 + 7 + 3 + (8 * 64 + 33) / 4;
    EXPECT_NEAR(CANIf_Mgr.Ifs[1]->Busload, 100 * (nom / 500000 + 512.0 / 2000000), 1e-12);
}

TEST_F(CANIf, QuantitiesArePointedAwayWhenTheInterfacesGo)
{
    ASSERT_EQ(setUp(loopBody("CANIf.DeclQuants = 1\n")), 0);
    const void *before = DDictGetVar("CANIf.LoopA.Tx", nullptr, nullptr, nullptr);
    EXPECT_EQ(before, &CANIf_Mgr.Ifs[0]->Tx);
    CANIf_Cleanup();
    const void *after = DDictGetVar("CANIf.LoopA.Tx", nullptr, nullptr, nullptr);
    EXPECT_NE(after, before); // not into the freed record
    CANIf_Init_First();
}

TEST_F(CANIf, AnAliasTheGlobalLibraryDoesNotServeHasNoFunctions)
{
    ASSERT_EQ(setUp(std::string("CANIf.LibPath = ") + LOOPBACK_PATH +
                    "\nCAN.0 = 0 User\nCAN.0.Channel.0 = Other\nCAN.0.Channel.0.Config = 1\n"),
              0);
    const tCANIf *c = CANIf_Mgr.Ifs[0];
    EXPECT_EQ(c->Module, CANIfMod_User);
    EXPECT_EQ(c->Funcs.Recv, nullptr);
    EXPECT_EQ(c->Funcs.New, nullptr);
    CANIf_Start("Other");
    tCAN_Msg m = frame(1);
    EXPECT_EQ(CANIf_Send(0, 0, &m), -1);
    cycle(0);
    EXPECT_EQ(c->Rx, 0u);
}

TEST_F(CANIf, TheFrameAndConfigurationPrintsSayWhatTheLayerSees)
{
    LogCatch::start();
    ASSERT_EQ(setUp(loopBody("CANIf.LogChannels = 1\nCANIf.LogFrames.Rx = 1\nCANIf.LogFrames.Tx = 1\n"
                             "CAN.0.Channel.1.IdFilter:\n\t256 16 std,can\n")),
              0);
    CANIf_Start("LoopA");
    tCAN_Msg m = frame(0x105, 1);
    CANIf_Send(0, 0, &m);
    cycle(0);
    LogCatch::take(LogKind_Err, false);
    const std::string all = takeCaughtInfo();
    EXPECT_NE(all.find("CANIf 1 (LoopB) configuration\n  Module = User, Slot = 0, Channel = 1\n"),
              std::string::npos);
    EXPECT_NE(all.find("    ID = 256, NumIds = 16, Matchcode = 0x05\n"), std::string::npos);
    EXPECT_NE(all.find("\nTx[0:0/0] CAN - ID:0x105 (IDE:0) at Time = "), std::string::npos);
    EXPECT_NE(all.find("; Length=8\nData: 01 02 03 04 05 06 07 08\n"), std::string::npos);
    EXPECT_NE(all.find("\nRx[1:0/1] CAN - ID:0x105 (IDE:0)"), std::string::npos) << all;
}

TEST_F(CANIf, TheCycleAllocatesNothing)
{
    ASSERT_EQ(setUp(loopBody("CANIf.DeclQuants = 1\nCAN.0.Channel.1.ConfigFD = 2000000\n")), 0);
    CANIf_AddCallback(1, [](int, unsigned, tCAN_Msg *, void *) { return 0; }, nullptr);
    CANIf_AddCallbackFD(1, [](int, unsigned, tCANFD_Msg *, void *) { return 0; }, nullptr);
    CANIf_Start("LoopA");
    CANIf_Start("LoopB");
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is not the counting one";
    tCAN_Msg m = frame(0x100);
    EXPECT_EQ(allocsOverCycles(200,
                               [&](unsigned) {
                                   for (int k = 0; k < 10; ++k) CANIf_Send(0, 0, &m);
                               }),
              0);
    EXPECT_EQ(CANIf_Mgr.Ifs[1]->Rx, 10u);
}

TEST_F(CANIf, TheParallelJobReceivesInItsOwnThread)
{
    static std::atomic<std::thread::id> cbThread;
    ASSERT_EQ(setUp(loopBody("CANIf.Parallelization = 1\n")), 0);
    ASSERT_NE(canIf.Job.Job, nullptr);
    CANIf_AddCallback(1, [](int, unsigned, tCAN_Msg *, void *) {
        cbThread = std::this_thread::get_id();
        return 0;
    }, nullptr);
    CANIf_Start("LoopB");
    tCANFD_Msg m{};
    m.Id = 0x100;
    m.DLC = 8;
    LoopPush(1, &m);
    cbThread = std::thread::id{};
    for (unsigned n = 0; n < 5; ++n) cycle(n); // each continues the job once its step is done
    CANIf_Cleanup();                             // waits for the last step
    CANIf_Init_First();
    EXPECT_NE(cbThread.load(), std::thread::id{});
    EXPECT_NE(cbThread.load(), std::this_thread::get_id());
}

TEST_F(CANIf, AModuleThatNeverRunsOutOfFramesDoesNotHoldTheCycle)
{
    ASSERT_EQ(setUp(loopBody()), 0);
    CANIf_Mgr.Ifs[0]->Funcs.Recv = [](int, int, tCAN_Msg *m) {
        *m = tCAN_Msg{};
        return 0;
    };
    cycle(0);
    cycle(1);
    EXPECT_EQ(CANIf_Mgr.Ifs[0]->Rx, 65536u); // what is left is read in the next cycle
    EXPECT_EQ(Reports, std::vector<std::string>{
                           "6: CANIf: CAN Interface 'LoopA' delivers more than 65536 frames a cycle"});
}

// The SocketCAN driver's filters: a range as the kernel's identifier/mask pairs, and what the
// driver itself still checks (the frame kind).
TEST(SocketCANFilter, ARangeIsCoveredByAlignedBlocksExactly)
{
    const struct {
        uint32_t first, last;
        int blocks;
    } cases[] = {{0x100, 0x10F, 1}, {0x0FF, 0x110, 3}, {0, 0x7FF, 1}, {5, 5, 1}, {1, 0x1FFFFFFE, 56}};
    for (const auto &k : cases) {
        uint32_t base[64], size[64];
        const int n = socketCAN_RangeBlocks(k.first, k.last, base, size, 64);
        EXPECT_EQ(n, k.blocks) << std::hex << k.first;
        uint64_t next = k.first;
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(base[i], next);
            EXPECT_EQ(base[i] % size[i], 0u);
            next += size[i];
        }
        EXPECT_EQ(next, uint64_t(k.last) + 1);
    }
    const tCANIf_Filter f{0x100, 16, CANIf_Match_Std | CANIf_Match_CAN};
    EXPECT_TRUE(socketCAN_FilterTakes(f, 0x105, false, false));
    EXPECT_FALSE(socketCAN_FilterTakes(f, 0x110, false, false));
    EXPECT_FALSE(socketCAN_FilterTakes(f, 0x0FF, false, false));
    EXPECT_FALSE(socketCAN_FilterTakes(f, 0x105, true, false));
    EXPECT_FALSE(socketCAN_FilterTakes(f, 0x105, false, true));
    const tCANIf_Filter all{-1, -1, 15};
    EXPECT_TRUE(socketCAN_FilterTakes(all, 0x1ABCDEF0, true, true));
}

} // namespace
