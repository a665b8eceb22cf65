// The SVB adapter through the CAN layer on the stand-in SVB library (SVBStandIn.cpp on the
// shared stand-in bus): controllers per network, their names, stepping in simulated time with
// its logged failures, frames both ways with their buffers given back, the classic receive
// skipping FD frames, over-long frames and classic codes above 8 refused, the start-up's
// failures, the library found through SILVER_HOME, the clean-up.
#include "tests/cosim/canif/CANIf_TestUtil.h"

#include "cosim/canif/svbio.h"
#include "tests/cosim/canif/StandInBus.h"
#include "tests/cosim/canif/StandIn_TestUtil.h"

#include "tests/common/AllocCount_TestUtil.h"

#include <cstdlib>
#include <cstring>

namespace {

class SVBIO : public CANIfFixture {
  protected:
    // TimeGlobal outlives a test, so the value found at the start is kept here and put back by
    // TearDown.
    double SavedTime = 0;

    void SetUp() override
    {
        CANIfFixture::SetUp();
        StandInBus_Reset();
        // The library is loaded during the adapter's initialisation, so the path has to be in the
        // environment before a test calls setUp(), one() or SVBIO_Init().
        setenv("LIB_SVB", SVB_STANDIN_PATH, 1);
        // A SILVER_HOME inherited from the shell could otherwise decide which library is found.
        unsetenv("SILVER_HOME");
        StandInGot.clear();
        SavedTime = TimeGlobal;
        TimeGlobal = 0;
    }
    void TearDown() override
    {
        CANIfFixture::TearDown();
        SVBIO_Cleanup(); // also after a test that loaded the library by hand
        unsetenv("LIB_SVB");
        unsetenv("SILVER_HOME");
        TimeGlobal = SavedTime;
    }

    // S0 and S1 on network Net1, S2 on Net2; all started, the callbacks on S2.
    int three()
    {
        // S0 and S1 name the same network and configuration and so end up on controller 0, while
        // S2 gets controller 1. A frame sent on S0 or S1 therefore has to cross the bus to be seen
        // on S2.
        const int rc = setUp("CAN.0 = Net1 SVB /cfg/a.svb\nCAN.0.Channel.0 = S0\n"
                             "CAN.1 = Net1 SVB /cfg/a.svb\nCAN.1.Channel.0 = S1\n"
                             "CAN.2 = Net2 SVB /cfg/b.svb\nCAN.2.Channel.0 = S2\n");
        if (rc != 0) return rc;
        for (const char *a : {"S0", "S1", "S2"}) CANIf_Start(a);
        // Both callbacks sit on interface 2, and the FD one is called for classic frames as well,
        // so a test that counts frames has to pick one kind from StandInGot.
        CANIf_AddCallback(2, standInGotClassic, nullptr);
        CANIf_AddCallbackFD(2, standInGotFD, nullptr);
        return 0;
    }

    // One controller "S" on network "Net", opened by hand.
    int one()
    {
        // Gives the controller's index, which is 0 after a clean start, or a negative value, so
        // callers compare with 0 to check the loading and the opening at once.
        if (SVBIO_Init() != 0) return -1;
        return SVBIO_CAN_Open("Net", "S", "/cfg/a.svb");
    }

    // Translates a controller index into the bus's node number, which StandInBus_Push and
    // StandInBus_Pending take.
    static int node(unsigned controller) { return StandInBus_Find("SVB", controller); }

    // Looks at the last release in the journal, whose line carries the number of buffers still
    // handed out. With no release journalled since the last clearing the answer is false, so a
    // path that gives nothing back does not pass by accident.
    static bool released()
    {
        const std::vector<std::string> r = standInCalls("SVB_Can_releaseBuffer");
        return !r.empty() && r.back().find("outstanding 0") != std::string::npos;
    }
};

TEST_F(SVBIO, InterfacesOnOneNetworkShareOneController)
{
    ASSERT_EQ(three(), 0);
    EXPECT_EQ(CANIf_GetSlot("S0"), 0);
    EXPECT_EQ(CANIf_GetSlot("S1"), 0);
    EXPECT_EQ(CANIf_GetSlot("S2"), 1);
    EXPECT_EQ(SVBIO_nControllers(), 2);
    // S1 adds no SVB_Can_init of its own, and the shared controller carries the name of the
    // interface that came first. Starting S1 still sets the mode of c0 again, hence two equal
    // lines for c0 near the end.
    EXPECT_EQ(standInCalls(), (std::vector<std::string>{
                                  "SVB_Can_init(\"/cfg/a.svb\", \"Net1\", \"S0\")",
                                  "SVB_Can_setMode(c0, 1)",
                                  "SVB_Can_setStepSize(c0, 0.001)",
                                  "SVB_Can_init(\"/cfg/b.svb\", \"Net2\", \"S2\")",
                                  "SVB_Can_setMode(c1, 1)",
                                  "SVB_Can_setStepSize(c1, 0.001)",
                                  "SVB_Can_setMode(c0, 1)", // CANIf_Start of each interface
                                  "SVB_Can_setMode(c0, 1)",
                                  "SVB_Can_setMode(c1, 1)",
                              }));
    StandInBus_ClearCalls();
    EXPECT_EQ(CANIf_Stop("S2"), 0);
    EXPECT_EQ(standInCalls(), std::vector<std::string>{"SVB_Can_setMode(c1, 2)"});
    EXPECT_EQ(SVBIO_GetStatus(1), 2);
}

// A controller belongs to its network: opening the same network again gives the existing index and
// keeps the first name, even if another is asked for.
TEST_F(SVBIO, ControllersAreNamedAndARecordTakenOverGetsTheNewNetworksNames)
{
    ASSERT_EQ(SVBIO_Init(), 0);
    // (network, controller name, configuration, index, the name used)
    const struct {
        const char *Net, *Name, *Cfg;
        int Index;
        const char *Used;
    } cases[] = {
        {"Net", "", "c.svb", 0, "SVB_CAN_0"},
        {"Net2", nullptr, "d.svb", 1, "SVB_CAN_1"},
        {"Net", "Other", "c.svb", 0, "SVB_CAN_0"}, // the network's controller, no new call
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Used);
        // Clearing at the start of each round leaves just the last case's calls in the journal for
        // the check after the loop.
        StandInBus_ClearCalls();
        EXPECT_EQ(SVBIO_CAN_Open(c.Net, c.Name, c.Cfg), c.Index);
        EXPECT_STREQ(SVBIO_ControllerName(c.Index), c.Used);
    }
    EXPECT_TRUE(standInCalls("SVB_Can_init").empty()); // the third case
    // The first close gives up record 0; the second finds it closed already and answers 1.
    EXPECT_EQ(SVBIO_CAN_CloseComm(0), 0);
    EXPECT_EQ(SVBIO_CAN_CloseComm(0), 1);
    StandInBus_ClearCalls();
    // The free record 0 is used again before a new one is added, so the index is 0 and the count
    // below stays 2. The library must see the new network and name, not those left in the record.
    EXPECT_EQ(SVBIO_CAN_Open("Net3", "X", "e.svb"), 0);
    EXPECT_EQ(standInCalls("SVB_Can_init"),
              std::vector<std::string>{"SVB_Can_init(\"e.svb\", \"Net3\", \"X\")"});
    EXPECT_EQ(SVBIO_nControllers(), 2);
}

TEST_F(SVBIO, ControllersStepInSimulatedTimeOncePerCycle)
{
    ASSERT_EQ(three(), 0);
    CANIf_Stop("S2"); // a stopped interface's controller is not stepped
    StandInBus_ClearCalls();
    // The first step is preceded by a start time equal to the current simulated time, 1.5 here and
    // not 0; the later cycles pass their time to the step alone.
    const double times[] = {1.5, 1.501, 1.502};
    for (unsigned n = 0; n < 3; ++n) {
        TimeGlobal = times[n];
        cycle(n);
    }
    // The shortened name selects the start time and step calls together, so their order is checked
    // too. c0 is stepped once per cycle although S0 and S1 both use it.
    EXPECT_EQ(standInCalls("SVB_Can_s"), (std::vector<std::string>{
                                             "SVB_Can_setStartTime(c0, 1.5)",
                                             "SVB_Can_step(c0, 1.5)",
                                             "SVB_Can_step(c0, 1.501)",
                                             "SVB_Can_step(c0, 1.502)",
                                         }));
}

TEST_F(SVBIO, AFailingStepIsLoggedAfter1000StepsThenOnceEvery1001)
{
    ASSERT_EQ(one(), 0);
    // A count of -1 keeps the answer armed for all 3100 steps, whereas a count of 1, used
    // elsewhere, is spent on one call.
    StandInBus_Answer("SVB_Can_step", -1, 7);
    std::vector<unsigned> loggedAt;
    for (unsigned n = 1; n <= 3100; ++n) {
        TimeGlobal = n * 0.001;
        ASSERT_EQ(SVBIO_CAN_Out(0), -1);
        if (!Reports.empty()) {
            // Reports is emptied after each hit, so a non-empty list means that this very step
            // logged.
            loggedAt.push_back(n);
            EXPECT_EQ(Reports[0],
                      "2: SVBIO: Failed to step SVB CAN Controller S: stand-in status 7");
            Reports.clear();
        }
    }
    // The first 1000 failures are silent and number 1001 is logged, after which the count starts
    // again: 1001 + 1001 = 2002, then 3003. The next would be 4004, beyond the loop.
    EXPECT_EQ(loggedAt, (std::vector<unsigned>{1001, 2002, 3003}));

    // A start time the library refuses fails the first step.
    StandInBus_Reset();
    // The start time is set on a controller's first step, so the controller has to be dropped and
    // opened anew before that call can be made to fail.
    SVBIO_Cleanup();
    ASSERT_EQ(one(), 0);
    StandInBus_Answer("SVB_Can_setStartTime", 1, 4);
    EXPECT_EQ(SVBIO_CAN_Out(0), -3);
    EXPECT_EQ(Reports, std::vector<std::string>{
                           "1: SVBIO: Failed to set start time of SVB CAN Controller S: stand-in "
                           "status 4"});
}

TEST_F(SVBIO, FramesGoBothWaysThroughFrameBuffers)
{
    ASSERT_EQ(three(), 0);
    tCANFD_Msg fd{};
    fd.Id = 0x1ABCDE;
    fd.IDE = 1;
    fd.FDF = 1;
    fd.BRS = 1;
    fd.ESI = 1;
    fd.DLC = 13; // 32 bytes
    for (int i = 0; i < 32; ++i) fd.Data[i] = static_cast<uint8_t>(0x40 + i);
    tCAN_Msg classic = frame(0x123), rtr{};
    rtr.Id = 0x7FF;
    rtr.RTR = 1;
    rtr.DLC = 2;
    std::vector<uint8_t> fdBytes(fd.Data, fd.Data + 32);
    // (send, the buffer calls expected, what S2's FD callback sees)
    const struct {
        // Exactly one of FD and Classic is set in each case, and the loop picks the send function
        // by it.
        tCANFD_Msg *FD;
        tCAN_Msg *Classic;
        std::vector<std::string> Calls;
        tStandInGot Got;
    } cases[] = {
        {nullptr,
         &classic,
         {"SVB_Can_provideTxBuffer(c0, 8)", "SVB_Can_setId(c0, 0x123)", "SVB_Can_setFlags(c0, 0x0)",
          "SVB_Can_setData(c0, 8, [01 02 03 04 05 06 07 08])", "SVB_Can_writeFrame(c0)",
          "SVB_Can_releaseBuffer(c0) outstanding 0"},
         {2, 'f', 0x123, 0, 0, 8, 0, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}}},
        {nullptr,
         &rtr,
         {"SVB_Can_provideTxBuffer(c0, 2)", "SVB_Can_setId(c0, 0x7FF)", "SVB_Can_setFlags(c0, 0x4)",
          "SVB_Can_setData(c0, 2, [00 00])", "SVB_Can_writeFrame(c0)",
          "SVB_Can_releaseBuffer(c0) outstanding 0"},
         {2, 'f', 0x7FF, 0, 1, 2, 0, 0, 0, {0, 0}}},
        {&fd,
         nullptr,
         {"SVB_Can_provideTxBuffer(c0, 32)", "SVB_Can_setId(c0, 0x1ABCDE)",
          "SVB_Can_setFlags(c0, 0x1B)",
          "SVB_Can_setData(c0, 32, [40 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51 52 53 "
          "54 55 56 57 58 59 5A 5B 5C 5D 5E 5F])",
          "SVB_Can_writeFrame(c0)", "SVB_Can_releaseBuffer(c0) outstanding 0"},
         {2, 'f', 0x1ABCDE, 1, 0, 13, 1, 1, 1, fdBytes}},
    };
    unsigned n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Calls[0]);
        StandInBus_ClearCalls();
        StandInGot.clear();
        ASSERT_EQ(c.FD != nullptr ? CANIf_SendFD(0, 0, c.FD) : CANIf_Send(0, 0, c.Classic), 0);
        // Compared before cycle() runs, because stepping and receiving add library calls of their
        // own to the journal.
        EXPECT_EQ(standInCalls("SVB_Can_"), c.Calls);
        TimeGlobal = 0.001 * n;
        cycle(n++);
        std::vector<tStandInGot> fds;
        for (const tStandInGot &g : StandInGot)
            if (g.Kind == 'f') fds.push_back(g);
        EXPECT_EQ(fds, std::vector<tStandInGot>{c.Got});
        // Checked after the cycle so that the buffers taken while receiving are covered as well as
        // the sender's.
        EXPECT_TRUE(released());
    }
    // S1 shares S0's controller: the other network's frame reaches S2 alone, once.
    StandInGot.clear();
    ASSERT_EQ(CANIf_Send(1, 0, &classic), 0);
    cycle(n);
    // Rx counts the frames of the latest cycle: three frames reached S2 in the loop above, yet 1
    // is expected here.
    EXPECT_EQ(CANIf_Mgr.Ifs[2]->Rx, 1u);
}

TEST_F(SVBIO, AReceivedLengthGivesItsCodeAndTheRestOfTheCodesBytesIsZero)
{
    ASSERT_EQ(one(), 0);
    // (bytes of the frame, the data length code)
    const struct {
        // A length between two codes is rounded up to the next one: 13 bytes give code 10, which
        // stands for 16 bytes, so bytes 13 to 15 must read as zero.
        unsigned Len, DLC;
    } cases[] = {{0, 0},   {8, 8},   {9, 9},   {12, 9},  {13, 10}, {20, 11}, {24, 12},
                 {25, 13}, {32, 13}, {33, 14}, {48, 14}, {49, 15}, {64, 15}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Len);
        tStandInFrame f = standInFrame(0x100, c.Len, 1);
        f.Fd = 1;
        ASSERT_EQ(StandInBus_Push(node(0), &f), 0);
        tCANFD_Msg m;
        // The record is filled with 0xEE first, so padding that the receive leaves untouched shows
        // up as non-zero.
        memset(&m, 0xEE, sizeof m);
        ASSERT_EQ(SVBIO_CAN_RecvFD(0, 0, &m), 0);
        EXPECT_EQ(m.DLC, c.DLC);
        EXPECT_EQ(SVBIO_Len2DLC(c.Len), c.DLC);
        for (unsigned i = 0; i < CAN_DLC2Len(c.DLC); ++i)
            EXPECT_EQ(m.Data[i], i < c.Len ? static_cast<uint8_t>(1 + i) : 0) << i;
    }
    tCANFD_Msg m;
    EXPECT_EQ(SVBIO_CAN_RecvFD(0, 0, &m), -1); // nothing pending
}

TEST_F(SVBIO, TheClassicReceiveSkipsFDFramesAndOverLongFramesAreRefused)
{
    ASSERT_EQ(one(), 0);
    tStandInFrame fd1 = standInFrame(0x10, 16), fd2 = standInFrame(0x11, 2),
                  cl = standInFrame(0x12, 3), big = standInFrame(0x13, 100),
                  ok = standInFrame(0x14, 64);
    fd1.Fd = fd2.Fd = big.Fd = ok.Fd = 1;
    for (const tStandInFrame *f : {&fd1, &fd2, &cl}) ASSERT_EQ(StandInBus_Push(node(0), f), 0);
    tCAN_Msg m{};
    // A single call has to pass over both FD frames to reach the classic one; answering -1 at the
    // first FD frame would hide a pending classic frame from the caller.
    ASSERT_EQ(SVBIO_CAN_Recv(0, 0, &m), 0);
    EXPECT_EQ(m.Id, 0x12u);
    EXPECT_EQ(m.DLC, 3u);
    EXPECT_EQ(m.Data[2], 3u);
    for (const tStandInFrame *f : {&fd1, &fd2}) ASSERT_EQ(StandInBus_Push(node(0), f), 0);
    EXPECT_EQ(SVBIO_CAN_Recv(0, 0, &m), -1); // only FD frames were pending
    // The skipped frames are used up, not left in the queue for a later FD receive.
    EXPECT_EQ(StandInBus_Pending(node(0)), 0);
    EXPECT_TRUE(released());

    // A frame of 100 bytes: refused and given back, the next one taken; nothing written behind
    // the record.
    struct {
        tCANFD_Msg M;
        // Catches writes past the record: copying 100 bytes into 64 bytes of data would run 36
        // bytes over, well within this guard.
        uint8_t Guard[64];
    } rec;
    memset(&rec, 0xEE, sizeof rec);
    for (const tStandInFrame *f : {&big, &ok}) ASSERT_EQ(StandInBus_Push(node(0), f), 0);
    // One call refuses the frame of 100 bytes and goes on to the next, so the caller gets the
    // 64-byte frame with code 15.
    ASSERT_EQ(SVBIO_CAN_RecvFD(0, 0, &rec.M), 0);
    EXPECT_EQ(rec.M.Id, 0x14u);
    EXPECT_EQ(rec.M.DLC, 15u);
    for (uint8_t g : rec.Guard) ASSERT_EQ(g, 0xEE);
    EXPECT_TRUE(released());
    EXPECT_EQ(Reports, std::vector<std::string>{
                           "6: SVBIO: SVB CAN Controller S: frame of 100 bytes refused"});
    // The second over-long frame goes through the classic receive, which shows that both receives
    // share the single warning for a controller.
    ASSERT_EQ(StandInBus_Push(node(0), &big), 0);
    EXPECT_EQ(SVBIO_CAN_Recv(0, 0, &m), -1);
    EXPECT_EQ(Reports.size(), 1u); // warned once
}

TEST_F(SVBIO, FailingBufferCallsGiveTheBufferBackAndSendNothing)
{
    ASSERT_EQ(one(), 0);
    tCAN_Msg m = frame(0x100);
    // (armed call, send result, whether a buffer was handed out and given back)
    const struct {
        const char *Call;
        int Result;
        bool Release;
    } cases[] = {
        {"SVB_Can_provideTxBuffer", -1, false},
        {"SVB_Can_setData", -1, true},
        {"SVB_Can_writeFrame", -1, true},
        {"", 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Call);
        StandInBus_ClearCalls();
        if (c.Call[0]) StandInBus_Answer(c.Call, 1, 3);
        EXPECT_EQ(SVBIO_CAN_Send(0, 0, &m), c.Result);
        EXPECT_EQ(standInCalls("SVB_Can_releaseBuffer").size(), c.Release ? 1u : 0u);
        if (c.Release) {
            EXPECT_TRUE(released());
        }
    }
    // A classic code above 8 would need 12 or 16 bytes of the 8 the record holds: refused.
    StandInBus_ClearCalls();
    m.DLC = 9;
    EXPECT_EQ(SVBIO_CAN_Send(0, 0, &m), -1);
    // The refusal comes before the first library call, so no buffer is taken.
    EXPECT_TRUE(standInCalls().empty());
    // Controller 7 was not opened, which gives -3 and not the -1 of a failed send.
    EXPECT_EQ(SVBIO_CAN_Send(7, 0, &m), -3);

    // Receiving: a failing identifier or flags call gives the buffer back.
    for (const char *call : {"SVB_Can_getId", "SVB_Can_getFlags"}) {
        SCOPED_TRACE(call);
        tStandInFrame f = standInFrame(0x200, 4);
        ASSERT_EQ(StandInBus_Push(node(0), &f), 0);
        StandInBus_Answer(call, 1, 3);
        tCANFD_Msg r{};
        EXPECT_EQ(SVBIO_CAN_RecvFD(0, 0, &r), -1);
        EXPECT_TRUE(released());
    }
    EXPECT_TRUE(Reports.empty()); // send and receive failures are only returned
}

TEST_F(SVBIO, StartUpFailuresAreLoggedWithTheControllerName)
{
    // (file body, armed call or "", reports, the interface's slot)
    const struct {
        const char *Body;
        const char *Armed;
        std::vector<std::string> Reports;
        int Slot;
    } cases[] = {
        {"CAN.0 = Net1 SVB\nCAN.0.Channel.0 = S\n",
         "",
         {"1: SVBIO: Valid path to config file required\n"},
         -1},
        {"CAN.0 = Net1 SVB /cfg/a.svb\nCAN.0.Channel.0 = S\n",
         "SVB_Can_init",
         {"1: SVBIO: Failed to initialize SVB CAN Controller S: stand-in status 3"},
         -3},
        {"CAN.0 = Net1 SVB /cfg/a.svb\nCAN.0.Channel.0 = S\n",
         "SVB_Can_setMode",
         {"1: SVBIO: Failed to start SVB CAN Controller S: stand-in status 3"},
         -4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Reports[0]);
        // The reset has to come before the arming, as it also drops armed answers.
        StandInBus_Reset();
        if (c.Armed[0]) StandInBus_Answer(c.Armed, 1, 3);
        ASSERT_EQ(read(c.Body), 0);
        Reports.clear();
        EXPECT_EQ(CANIf_Init(), 0); // the interface stays, refused by every later operation
        EXPECT_EQ(Reports, c.Reports);
        EXPECT_EQ(CANIf_GetSlot("S"), c.Slot);
        CANIf_Start("S");
        tCAN_Msg m = frame(0x100);
        EXPECT_EQ(CANIf_Send(0, 0, &m), -1);
        // A cycle with the refused interface must pass without a valid controller behind it.
        cycle(0);
        Reports.clear();
        CANIf_Cleanup();
        CANIf_Init_First();
    }
    ASSERT_EQ(SVBIO_Init(), 0);
    EXPECT_EQ(SVBIO_CAN_Open("", "S", "/cfg/a.svb"), -1);
    EXPECT_EQ(Reports, std::vector<std::string>{"1: SVBIO: Valid name of Network required\n"});
}

TEST_F(SVBIO, TheLibraryIsFoundInSilverHomeElseTheStartUpFails)
{
    const std::string body = "CAN.0 = Net1 SVB /cfg/a.svb\nCAN.0.Channel.0 = S\n";
    unsetenv("LIB_SVB");
    ASSERT_EQ(read(body), 0);
    Reports.clear();
    // A missing library fails the whole start-up with -1, unlike a single controller's failure,
    // where CANIf_Init still gives 0.
    EXPECT_EQ(CANIf_Init(), -1);
    EXPECT_EQ(Reports, std::vector<std::string>{"1: SVBIO: Error loading libsvb.so"});
    Reports.clear();
    CANIf_Cleanup();
    CANIf_Init_First();

    std::filesystem::create_directories(Dir / "bin");
    std::filesystem::create_symlink(SVB_STANDIN_PATH, Dir / "bin" / "libsvb.so");
    setenv("SILVER_HOME", Dir.c_str(), 1);
    ASSERT_EQ(read(body), 0);
    EXPECT_EQ(CANIf_Init(), 0);
    EXPECT_EQ(CANIf_GetSlot("S"), 0);
    EXPECT_TRUE(Reports.empty());
}

TEST_F(SVBIO, CleanUpDeinitialisesEveryControllerAndUnloadsTheLibrary)
{
    ASSERT_EQ(three(), 0);
    ASSERT_TRUE(libraryLoaded(SVB_STANDIN_PATH));
    StandInBus_ClearCalls();
    // The first de-initialisation (the interfaces' deletion of c0) fails: reported, the rest
    // goes on and the library is unloaded.
    StandInBus_Answer("SVB_Can_deinit", 1, 9);
    CANIf_Cleanup();
    // c0 appears twice because its failed call is followed by a second one that succeeds, which is
    // why there is one report for three calls.
    EXPECT_EQ(standInCalls(), (std::vector<std::string>{"SVB_Can_deinit(c0)", "SVB_Can_deinit(c0)",
                                                        "SVB_Can_deinit(c1)"}));
    EXPECT_EQ(Reports, std::vector<std::string>{
                           "1: SVBIO: Failed to de-initialize SVB CAN Controller S0: stand-in "
                           "status 9"});
    EXPECT_FALSE(libraryLoaded(SVB_STANDIN_PATH));
    tCANFD_Msg m{};
    // With the library unloaded, sending and stepping must answer with an error and not call
    // through function pointers into it.
    EXPECT_EQ(SVBIO_CAN_SendFD(0, 0, &m), -3);
    EXPECT_EQ(SVBIO_CAN_Out(0), -2);
    CANIf_Init_First();
}

TEST_F(SVBIO, TheCycleAllocatesNothing)
{
    ASSERT_EQ(three(), 0);
    CANIf_DeleteCallback(2, standInGotClassic, nullptr); // the tests' callbacks allocate
    CANIf_DeleteCallbackFD(2, standInGotFD, nullptr);
    // Keeps the journal's own work out of the allocation count.
    StandInBus_SetRecording(0);
    tCANFD_Msg m = fdFrame(0x100);
    // Without the counting operator new a result of 0 would prove nothing, so the test is skipped.
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is not the counting one";
    EXPECT_EQ(allocsOverCycles(200,
                               [&](unsigned n) {
                                   TimeGlobal = 0.001 * n;
                                   for (int k = 0; k < 10; ++k) CANIf_SendFD(0, 0, &m);
                               }),
              0);
    // Ten frames in the last cycle show that traffic really flowed, so the zero above does not
    // come from an idle loop.
    EXPECT_EQ(CANIf_Mgr.Ifs[2]->Rx, 10u);
}

} // namespace
