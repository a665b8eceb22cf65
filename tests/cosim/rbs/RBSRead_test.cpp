// Reading rest-bus instances and their lines: map lines by hand (quantity with factor, CRC over a
// byte range, the profile-1 rolling counter, one trigger on every frame of a name), a quantity
// line's condition on the receive side, the messages of bad input, and the faults of reading
// mended: a malformed line warned about with the rest read, a failed instance failing the
// start-up, an unknown bus type refused, over-long keys and paths refused, a skipped E2E_P2
// counter failing once.
#include "cosim/rbs/RBS_Internal.h"
#include "cosim/secoc/CRC.h"

#include "tests/cosim/rbs/RBS_TestUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace {

class RBSRead : public RBSFixture {};

// Two frames named Engine (of two senders) and a received frame Brake, in frame mode.
const char *const EngineFrames = R"(PDUMode = 0
TxFrame.0 = Engine 0x10 0 8 0 0 Eng
TxFrame.0.TxMode = Cyclic 10000
TxFrame.0.Signals:
	Crc 8 0 LSB "" UINT8 IDENTICAL
	Alive 4 8 LSB "" UINT8 IDENTICAL
	Speed 16 16 LSB "km/h" UINT16 IDENTICAL
TxFrame.1 = Engine 0x11 0 8 0 0 Eng2
TxFrame.1.Signals:
	Speed 16 16 LSB "km/h" UINT16 IDENTICAL
RxFrame.0 = Brake 0x20 0 8 0 0 Brk
RxFrame.0.Signals:
	Cnt 4 8 LSB "" UINT8 IDENTICAL
	Val 8 16 LSB "" UINT8 IDENTICAL
)";

TEST_F(RBSRead, MapLinesByHand)
{
    ASSERT_EQ(setUpBus(bus(EngineFrames), "RBS.0.DictDefPrefixECU = 0\nRBS.0.TxMap:\n"
                                          "\tEngine.Speed VehSpeed 3.6\n"
                                          "\tEngine.Crc CRC J1850 1 7\n"
                                          "\tEngine.Alive RollCnt E2E_P1\n"
                                          "\tEngine Trigger RisingEdge DM.Gas > 0.5\n"),
              0);
    EXPECT_TRUE(Reports.empty()) << Reports.front();
    tRBS *r = RBS_GetHandle(0);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->nTxMaps, 3);
    const tRBS_SigMap *speed = r->TxMaps[0];
    EXPECT_EQ(speed->Kind, RBS_MapQuant);
    EXPECT_STREQ(speed->QuantName, "VehSpeed");
    EXPECT_EQ(speed->u.Quant.Factor, 3.6);
    EXPECT_EQ(speed->u.Quant.CondMask, 1);
    ASSERT_NE(speed->Signals[0], nullptr);
    ASSERT_NE(speed->Signals[1], nullptr) << "Speed of both frames named Engine";
    EXPECT_EQ(speed->Signals[2], nullptr);

    tRBS_SigMap *crc = r->TxMaps[1];
    EXPECT_EQ(crc->Kind, RBS_MapCRC);
    ASSERT_EQ(crc->u.CRC.Func, &RBS_GetCRC_J1850);
    EXPECT_EQ(crc->u.CRC.nArgs, 2);
    const unsigned char d[8] = {0xEE, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(unsigned(crc->u.CRC.Func(d, 8, crc->u.CRC.nArgs, crc->u.CRC.Args)),
              GetCRC_J1850(d + 1, 7))
        << "bytes 1 to 7";

    tRBS_SigMap *alive = r->TxMaps[2];
    EXPECT_EQ(alive->Kind, RBS_MapRollCnt);
    ASSERT_EQ(alive->u.RollCnt.Func, &RBS_CalcRollCnt_Std);
    int rec[6];
    memcpy(rec, alive->u.RollCnt.Cnt, sizeof rec);
    std::vector<int> seq;
    for (int i = 0; i < 16; ++i) seq.push_back(rec[0] = alive->u.RollCnt.Func(d, 8, alive->u.RollCnt.nArgs, rec));
    EXPECT_EQ(seq, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0, 1})) << "0 to 14";

    // One trigger, on every frame named Engine.
    tRBS_Frame *e0 = r->TxFrames[0], *e1 = r->TxFrames[1];
    ASSERT_NE(e0->Trigger, nullptr);
    EXPECT_EQ(e0->Trigger, e1->Trigger);
    EXPECT_EQ(e0->Trigger->nUsers, 2);
    EXPECT_STREQ(e0->Trigger->Expr, "DM.Gas > 0.5");
    EXPECT_EQ(e0->Trigger->Type, 1) << "RisingEdge";
}

TEST_F(RBSRead, AQuantityLinesConditionWritesIntoAnInt)
{
    ASSERT_EQ(setUpBus(bus(EngineFrames), "RBS.0.DictDefPrefixECU = 0\nRBS.0.RxMap:\n\tBrake.Val TestInt 2 1\n"), 0);
    int q = 0;
    ASSERT_NE(DDictAddEntry("TestInt", "", DDict_Int, &q, DDictPlace_IO_Out), nullptr);
    RBS_MapQuants();
    EXPECT_TRUE(Reports.empty()) << Reports.front();
    tRBS *r = RBS_GetHandle(0);
    ASSERT_EQ(r->nRxMaps, 1);
    tRBS_SigMap *m = r->RxMaps[0];
    EXPECT_EQ(m->u.Quant.CondMask, 3);
    tRBS_Sig *val = m->Signals[0];
    const unsigned char data[8] = {0, 0, 5, 0, 0, 0, 0, 0};
    RBS_DecodeSignal(r, val, data, val->StartBit, 0, r->SigState[RBS_SigValid]);
    RBS_MapQuantIn(r, m, val->Owner == nullptr ? nullptr : static_cast<tRBS_Frame *>(val->Owner), nullptr, 0,
                   RBS_PhaseMap, data, 8);
    EXPECT_EQ(q, 11) << "5 x 2 + 1";
}

// The E2E_P2 counter of a received frame (starting at -1: 0 expected first, wrapping at 16):
// after a skipped value the next in sequence passes.
TEST_F(RBSRead, ASkippedE2EP2CounterFailsOnceAndIsResynchronised)
{
    ASSERT_EQ(setUpBus(bus(EngineFrames), "RBS.0.DictDefPrefixECU = 0\nRBS.0.RxMap:\n\tBrake.Cnt E2E_P2 Counter x\n"), 0);
    RBS_MapQuants();
    tRBS *r = RBS_GetHandle(0);
    ASSERT_EQ(r->nRxMaps, 1);
    tRBS_SigMap *m = r->RxMaps[0];
    tRBS_Sig *cnt = m->Signals[0];
    auto *frame = static_cast<tRBS_Frame *>(cnt->Owner);
    const int valid = r->SigState[RBS_SigValid], invalid = r->SigState[RBS_SigInvalid];
    struct {
        int Rx, State;
    } const seq[] = {{0, valid}, {1, valid}, {3, invalid}, {4, valid}, {5, valid}, {15, invalid}, {0, valid}};
    for (const auto &s : seq) {
        ++SimCore.CycleCount;
        unsigned char data[8] = {0, static_cast<unsigned char>(s.Rx), 0, 0, 0, 0, 0, 0};
        RBS_DecodeSignal(r, cnt, data, cnt->StartBit, 0, valid);
        RBS_MapQuantIn(r, m, frame, nullptr, 0, RBS_PhaseCounter, data, 8);
        EXPECT_EQ(cnt->State, s.State) << "received " << s.Rx;
        // A second reception in the same cycle does not step the counter: the same value passes.
        if (s.Rx == 5) {
            RBS_MapQuantIn(r, m, frame, nullptr, 0, RBS_PhaseCounter, data, 8);
            EXPECT_EQ(cnt->State, valid) << "5 again in the same cycle";
        }
    }
}

TEST_F(RBSRead, BadInputIsNamed)
{
    const std::string good = bus(EngineFrames);
    const std::string text = file("notalib.so", "plain text\n");
    std::filesystem::create_directory(Dir / "adir.cfg");
    struct {
        std::string Lines;
        bool MapQuants;
        const char *Message;
    } const cases[] = {
        {"RBS.0.BusType = CAN\nRBS.0.ConfigFile = nosuch.cfg\n", false, "RBS 0: Config file 'nosuch.cfg' not found"},
        {"RBS.0.BusType = CAN\nRBS.0.ConfigFile = " + (Dir / "adir.cfg").string() + "\n", false,
         "RBS: Could not read CANParameters ("},
        {"RBS.0.BusType = CAN\nRBS.0.ConfigFile = " + good + "\nRBS.0.RxHook = NoSuchHook\n", false,
         "RBS 0: Hook function NoSuchHook not registered"},
        {"RBS.0.BusType = CAN\nRBS.0.ConfigFile = " + good + "\nRBS.0.LibPath = nosuchlib.so\n", false,
         "RBS: Shared Library 'nosuchlib.so' not found"},
        {"RBS.0.BusType = CAN\nRBS.0.ConfigFile = " + good + "\nRBS.0.LibPath = " + text + "\n", false,
         "RBS: Could not load library '"},
        {"RBS.0.BusType = CAN\nRBS.0.ConfigFile = " + good +
             "\nRBS.0.DictDefPrefixECU = 0\nRBS.0.RxMap:\n\tBrake.Val No.Such.Quantity\n",
         true, "RBS 0: Failed to map Signal Val to Quantity No.Such.Quantity (DDictEntry faked)"},
        {"RBS.0.BusType = CAN\nRBS.0.ConfigFile = " +
             bus("TxFrame.0 = F 0x10 0 8 0 0 Eng\nTxFrame.0.PDUs:\n\tP 0 LSB\nPDU.P = 8\nPDU.P.Signals:\n"
                 "\tA 8 0 LSB \"\" UINT8 IDENTICAL\n",
                 "Pdu.dbc.cfg") +
             "\nRBS.0.TxMap.Eng:\n\tP Trigger RisingEdge DM.Gas >\n",
         true, "RBS 0: Failed to create Trigger for PDU P"},
    };
    for (const auto &c : cases) {
        Reports.clear();
        if (read(c.Lines) == 0) {
            RBS_Init();
            RBS_DeclQuants();
            if (c.MapQuants) RBS_MapQuants();
        }
        EXPECT_TRUE(reported(c.Message)) << c.Message << "\n" << (Reports.empty() ? "" : Reports.front());
        RBS_Cleanup();
        nRBS = 0;
        DDictUninit();
        DDictInit();
        RBS_Init_First();
    }
}

TEST_F(RBSRead, AMalformedLineIsWarnedAboutAndTheRestRead)
{
    const std::string cfg = bus(R"(PDUMode = 0
TxFrame.0 = Engine 0x10 0 8 0 0 Eng
TxFrame.0.Signals:
	A 8 0 LSB "" UINT8 IDENTICAL
	B  8 8 LSB "" UINT8 IDENTICAL
	C 8 16 LSB "" UINT8 IDENTICAL
TxFrame.1 = Broken 0x11 zero 8 0 0 Eng
TxFrame.2 = Later 0x12 0 8 0 0 Eng
TxFrame.2.Signals:
	D 8 0 LSB "" UINT8 IDENTICAL
)");
    ASSERT_EQ(setUpBus(cfg), 0);
    EXPECT_TRUE(reported("key 'TxFrame.0.Signals'")) << (Reports.empty() ? "" : Reports.front());
    EXPECT_TRUE(reported("B  8 8 LSB")) << "the line itself";
    EXPECT_TRUE(reported("Bus.dbc.cfg")) << "the file";
    EXPECT_TRUE(reported("key 'TxFrame.1'"));
    tRBS *r = RBS_GetHandle(0);
    EXPECT_NE(frameSignal(r, "Engine", "A"), nullptr);
    EXPECT_EQ(frameSignal(r, "Engine", "B"), nullptr);
    EXPECT_NE(frameSignal(r, "Engine", "C"), nullptr) << "the rest of the list is read";
    EXPECT_NE(frameSignal(r, "Later", "D"), nullptr) << "the frames behind a broken one are read";
    EXPECT_EQ(r->nTxFrames, 2);
}

// Frame mode numbers its multiplexer and signal lines as PDU mode does: a comment or blank line
// takes no number, so that each multiplexer and signal keeps the keys of its own number (its
// InvalidValue, coding and CRC function), and a signal's CRC function is the one of its key,
// not of the item that stands at its number among the multiplexers and signals.
int sigCrc(tRBS *, tRBS_Frame *, int, int, tRBS_HookArgs *)
{
    return 0;
}

TEST_F(RBSRead, FrameModeListsAreNumberedByTheLinesThatHoldAnEntry)
{
    ASSERT_EQ(RBS_Register_HookFuncCAN("SigCrc", RBS_HookCRC, sigCrc), 0);
    const std::string cfg = bus(R"(PDUMode = 0
TxFrame.0 = Engine 0x10 0 8 0 0 Eng
TxFrame.0.Multiplexers:
	# the selector
	Sel 4 0 LSB
TxFrame.0.Multiplexer.0.InvalidValue = 0xF
TxFrame.0.Signals:
	# two speeds, each with its coding
	A 8 8 LSB "" UINT8 LINEAR 0
	
	B 8 16 LSB "" UINT8 LINEAR 0
TxFrame.0.Signal.0.Coding.:
	0 0.5
TxFrame.0.Signal.1.Coding.:
	0 2
TxFrame.0.Signal.1.CRCFunc = SigCrc
)");
    ASSERT_EQ(setUpBus(cfg), 0);
    EXPECT_TRUE(Reports.empty()) << Reports.front();
    tRBS *r = RBS_GetHandle(0);
    const tRBS_Sig *sel = frameSignal(r, "Engine", "Sel"), *a = frameSignal(r, "Engine", "A"),
                   *b = frameSignal(r, "Engine", "B");
    ASSERT_TRUE(sel != nullptr && a != nullptr && b != nullptr);
    EXPECT_TRUE(sel->ConstraintFlags & 1) << "the multiplexer's InvalidValue";
    EXPECT_EQ(sel->InvalidValue, 0xFu);
    ASSERT_EQ(a->nCodings, 1);
    ASSERT_EQ(b->nCodings, 1);
    EXPECT_EQ(a->Codings[0].V0.Factor, 0.5) << "A: 0.5 a step";
    EXPECT_EQ(b->Codings[0].V0.Factor, 2) << "B: 2 a step";
    ASSERT_EQ(r->nTxFrames, 1);
    EXPECT_EQ(r->TxFrames[0]->CANHookFunc, sigCrc);
    EXPECT_EQ(r->TxFrames[0]->CANHookArgs.Obj2, b) << "B's CRC function, with B";
}

// A PDU name that makes its keys longer than 255 characters is refused with its frame's PDU
// list; the frame and the other frames stay.
TEST_F(RBSRead, OverLongKeysAreRefused)
{
    const std::string longName(300, 'P');
    const std::string cfg = bus("TxFrame.0 = F 0x10 0 8 0 0 Eng\nTxFrame.0.PDUs:\n\t" + longName +
                                " 0 LSB\nPDU." + longName + " = 8\nPDU." + longName +
                                ".Signals:\n\tA 8 0 LSB \"\" UINT8 IDENTICAL\n"
                                "TxFrame.1 = G 0x11 0 8 0 0 Eng\nTxFrame.1.PDUs:\n\tQ 0 LSB\nPDU.Q = 8\n"
                                "PDU.Q.Signals:\n\tB 8 0 LSB \"\" UINT8 IDENTICAL\n");
    ASSERT_EQ(setUpBus(cfg), 0);
    EXPECT_TRUE(reported("is longer than 255 characters")) << (Reports.empty() ? "" : Reports.front());
    tRBS *r = RBS_GetHandle(0);
    EXPECT_EQ(r->nTxFrames, 2);
    tRBS_PDU **q = RBS_FindPDUByName(r->ECUs, r->nECUs, "Eng", "Q", 0);
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q[0], nullptr);
    free(q);
    tRBS_PDU **p = RBS_FindPDUByName(r->ECUs, r->nECUs, "Eng", longName.c_str(), 0);
    EXPECT_TRUE(p == nullptr || p[0] == nullptr);
    free(p);
}

TEST_F(RBSRead, RefusedInstancesFailTheStartUp)
{
    const std::string good = bus(EngineFrames);
    const std::string longName(300, 'x');
    struct {
        std::string Lines;
        const char *Message;
    } const cases[] = {
        // The second instance cannot be read: the start-up must not go on with the first alone.
        {"RBS.0.BusType = CAN\nRBS.0.ConfigFile = " + good + "\nRBS.1.BusType = CAN\nRBS.1.ConfigFile = missing.cfg\n",
         "RBS 1: Instance not read"},
        {"RBS.0.BusType = LIN\nRBS.0.ConfigFile = " + good + "\n", "Unknown BusType 'LIN'"},
        {"RBS.0.BusType = CAN\nRBS.0.ConfigFile = " + longName + ".cfg\n", "Config file name is longer than 255"},
    };
    for (const auto &c : cases) {
        Reports.clear();
        EXPECT_NE(read(c.Lines), 0) << c.Message;
        EXPECT_TRUE(reported(c.Message)) << c.Message << "\n" << (Reports.empty() ? "" : Reports.front());
        RBS_Cleanup();
        nRBS = 0;
        RBS_Init_First();
    }
    // The bus type's case is ignored.
    Reports.clear();
    EXPECT_EQ(read("RBS.0.BusType = can\nRBS.0.ConfigFile = " + good + "\n"), 0);
    EXPECT_EQ(nRBS, 1);
    EXPECT_EQ(RBS_GetHandle(0)->BusType, RBS_BusCAN);
}

} // namespace

namespace {

// The hook library's call marks (Lib_Calls), reached through the library the instance loaded.
int *libCalls(const char *path)
{
    void *h = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr) return nullptr;
    auto *calls = static_cast<int *>(dlsym(h, "Lib_Calls"));
    dlclose(h);
    return calls;
}

TEST_F(RBSRead, TheUserLibraryIsCalledOnlyWhenItAttached)
{
    const std::string good = bus(EngineFrames);
    struct {
        const char *Lib;
        int Calls;    // the marks of its hooks after reading and initialisation
        bool Refused; // "Failed to attach"
    } const cases[] = {
        {RBSUSERLIB_PATH, 1 | 2, false},
        {RBSUSERLIB_NOATTACH_PATH, 0, true},
    };
    for (const auto &c : cases) {
        Reports.clear();
        ASSERT_EQ(read("RBS.0.BusType = CAN\nRBS.0.ConfigFile = " + good + "\nRBS.0.Prefix = Lib\nRBS.0.LibPath = " +
                       c.Lib + "\n"),
                  0)
            << c.Lib;
        int *calls = libCalls(c.Lib);
        ASSERT_NE(calls, nullptr) << c.Lib << ": loaded";
        EXPECT_EQ(*calls & 1, c.Calls & 1) << c.Lib << ": Init_First";
        RBS_Init();
        EXPECT_EQ(*calls, c.Calls) << c.Lib;
        EXPECT_EQ(RBS_GetHandle(0)->CCode, c.Calls & 2 ? static_cast<void *>(calls) : nullptr);
        EXPECT_EQ(reported("RBS 0: Failed to attach RBS shared library."), c.Refused) << c.Lib;
        *calls = 0;
        RBS_Cleanup();
        nRBS = 0;
        RBS_Init_First();
    }
}

} // namespace

namespace {

// Start, then a changed RBS parameter file at a parameter update: the instances are stopped,
// deleted, read again with their new bus descriptions, their quantities declared and started.
// Ethernet instances (whose bus reader is empty), so that no CAN interface is needed.
TEST_F(RBSRead, AChangedParameterFileRestartsTheInstances)
{
    const std::string a = paramFile("A.cfg", "EthParameters 1", "");
    const std::string b = paramFile("B.cfg", "EthParameters 1", "");
    InfoDelete(Ecu);
    Ecu = InfoNew();
    const std::string params = paramFile("RBSParameters", "RBSParameters 2",
                                         "RBS.0.BusType = Ethernet\nRBS.0.ConfigFile = " + a + "\n");
    InfoSetStr(Ecu, "RBSParameters", params.c_str());
    ASSERT_EQ(RBS_Param_Get(Ecu, nullptr), 0);
    ASSERT_EQ(RBS_Init(), 0);
    RBS_DeclQuants();
    RBS_MapQuants();
    ASSERT_EQ(RBS_Start(), 0);
    EXPECT_EQ(dictValue("ETH.0.State"), 2);
    EXPECT_EQ(RBS_Restart_CleanUp(Ecu, nullptr), 0) << "unchanged: nothing to do";
    EXPECT_EQ(RBS_Restart(), 0);
    EXPECT_STREQ(RBS_GetHandle(0)->ConfigFile, a.c_str());

    // A second instance, and the first on another description.
    paramFile("RBSParameters", "RBSParameters 2",
              "RBS.0.BusType = Ethernet\nRBS.0.ConfigFile = " + b + "\nRBS.1.BusType = Ethernet\n"
              "RBS.1.ConfigFile = " + a + "\n");
    const auto later = std::filesystem::last_write_time(params) + std::chrono::seconds(5);
    std::filesystem::last_write_time(params, later);
    ASSERT_EQ(RBS_Restart_CleanUp(Ecu, nullptr), 0) << (Reports.empty() ? "" : Reports.front());
    EXPECT_EQ(RBS_GetHandle(0)->RunState, RBS_StateStopped) << "read again, not yet started";
    ASSERT_EQ(RBS_Restart(), 0) << (Reports.empty() ? "" : Reports.front());
    EXPECT_TRUE(Reports.empty()) << Reports.front();
    ASSERT_EQ(nRBS, 2);
    EXPECT_STREQ(RBS_GetHandle(0)->ConfigFile, b.c_str());
    EXPECT_STREQ(RBS_GetHandle(1)->ConfigFile, a.c_str());
    for (int n = 0; n < 2; ++n) EXPECT_EQ(RBS_GetHandle(n)->RunState, RBS_StateRunning) << n;
    EXPECT_EQ(dictValue("ETH.0.State"), 2);
    EXPECT_EQ(dictValue("ETH.1.State"), 2);
    EXPECT_EQ(RBS_Restart(), 0) << "no second restart pending";
}

// The first test run's vehicle naming ECU parameters of its own: the program start's parameter
// update comes before the rest bus is read (nothing to restart, nothing read), the test-run start's
// after the start-up read and declared it but before it mapped and started it. The restart there
// takes the new file (written in the same second as the first: its time alone shows no change)
// and leaves mapping and starting to the start-up, which starts the new instances once.
TEST_F(RBSRead, AtTheFirstTestRunStartTheVehiclesFileReplacesTheStartUpsBeforeItStarts)
{
    const std::string a = paramFile("A.cfg", "EthParameters 1", "");
    const std::string b = paramFile("B.cfg", "EthParameters 1", "");
    const std::string project = paramFile("RBSParameters", "RBSParameters 2",
                                          "RBS.0.BusType = Ethernet\nRBS.0.ConfigFile = " + a + "\n");
    const std::string own = paramFile("RBSParametersOwn", "RBSParameters 2",
                                      "RBS.0.BusType = Ethernet\nRBS.0.ConfigFile = " + b + "\n"
                                      "RBS.1.BusType = Ethernet\nRBS.1.ConfigFile = " + a + "\n");
    InfoDelete(Ecu);
    Ecu = InfoNew();
    InfoSetStr(Ecu, "RBSParameters", project.c_str());

    // The program start's update: the rest bus is not read yet.
    EXPECT_EQ(RBS_Restart_CleanUp(Ecu, nullptr), 0);
    EXPECT_EQ(RBS_Restart(), 0);
    EXPECT_EQ(nRBS, 0) << "read by the start-up, not by the update before it";

    // The start-up reads and declares; the first test run's vehicle then names its own file.
    ASSERT_EQ(RBS_Param_Get(Ecu, nullptr), 0);
    ASSERT_EQ(RBS_Init(), 0);
    RBS_DeclQuants();
    ASSERT_EQ(nRBS, 1);
    tInfo *vehicleEcu = InfoNew();
    InfoSetStr(vehicleEcu, "RBSParameters", own.c_str());
    ASSERT_EQ(RBS_Restart_CleanUp(vehicleEcu, nullptr), 0) << (Reports.empty() ? "" : Reports.front());
    ASSERT_EQ(RBS_Restart(), 0) << (Reports.empty() ? "" : Reports.front());
    ASSERT_EQ(nRBS, 2);
    EXPECT_STREQ(RBS_GetHandle(0)->ConfigFile, b.c_str());
    EXPECT_STREQ(RBS_GetHandle(1)->ConfigFile, a.c_str());
    for (int n = 0; n < 2; ++n)
        EXPECT_NE(RBS_GetHandle(n)->RunState, RBS_StateRunning) << n << ": the start-up starts it";
    EXPECT_EQ(dictValue("ETH.1.State"), RBS_GetHandle(1)->RunState) << "declared by the restart";

    // The start-up's own mapping and start.
    EXPECT_EQ(RBS_MapQuants(), 0);
    ASSERT_EQ(RBS_Start(), 0);
    for (int n = 0; n < 2; ++n) EXPECT_EQ(RBS_GetHandle(n)->RunState, RBS_StateRunning) << n;
    EXPECT_EQ(dictValue("ETH.1.State"), 2);
    EXPECT_TRUE(Reports.empty()) << Reports.front();
    EXPECT_EQ(RBS_Restart_CleanUp(vehicleEcu, nullptr), 0) << "unchanged at the next start";
    EXPECT_EQ(RBS_Restart(), 0);
    EXPECT_EQ(RBS_GetHandle(0)->RunState, RBS_StateRunning);
    InfoDelete(vehicleEcu);
}

} // namespace
