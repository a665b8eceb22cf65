// Tests of the CCP master against the CCP 2.1 slave of the tests: the whole measurement on both
// CAN paths (connect, DAQ sizes, two ODTs programmed, start, data objects into the measurements
// and the mapped quantity, stop, disconnect), the GUI's messages, the answers that make the
// master repeat or change its state, the bad input, and the allocations of a cycle.
#include "tests/cosim/ccp/VK_CCP_TestUtil.h"

#include "tests/common/AllocCount_TestUtil.h"

#include <functional>
#include <regex>

namespace {

class VKCCP : public CcpFixture, public ::testing::WithParamInterface<tCcpPath> {};

class VKCCPDirect : public CcpFixture {
  protected:
    void SetUp() override
    {
        CcpFixture::SetUp();
        usepath(CcpDirect);
    }

    // The slave's frames held back, and put on the bus before each cycle, so that a test sees
    // (and adds to) what one poll takes.
    std::vector<tCAN_Msg> Held;
    void holdFrames()
    {
        S.Send = [this](const tCAN_Msg &m) { Held.push_back(m); };
    }
    void step(int n)
    {
        for (int k = 0; k < n; k++) {
            for (const tCAN_Msg &m : Held) VK_CCP_Dispatch_CAN_Msg(&m);
            Held.clear();
            cycle();
        }
    }
    // Connected, its sizes known, list 0 programmed with Counter alone (PID 0), frames held.
    void programCounter()
    {
        holdFrames();
        ASSERT_EQ(start(), 0);
        gui(0x0001);
        step(3);
        gui(0x4200);
        step(10);
        tMsg m = msg(0x4400).i(0).s(ecu().A2lFName).i(1).i(0).i(1).i(0).i(1).i(1);
        elem(m, 0x1000, 2, 0); // Counter
        eval(m);
        step(30);
        ASSERT_EQ(ecu().State, CCPState_Programmed);
    }
};

TEST_P(VKCCP, MeasuresTheEcuFromConnectToDisconnect)
{
    usepath(GetParam());
    ASSERT_EQ(start(), 0);
    // the A2L's measurements are quantities, with the time of the DAQ evaluation
    for (const char *q : {"CCP.M.Counter", "CCP.M.Twice", "CCP.M.Echo", "CCP.M.Status", "CCP.Time.DAQ"})
        EXPECT_NE(DDictGetEntry(q), nullptr) << q;
    ASSERT_TRUE(connectAndProgram());
    EXPECT_EQ(sent(0x4300).size(), 1u);
    const auto sizes = sent(0x4300).at(0);
    EXPECT_EQ(intAt(sizes, 12), 2); // two lists: 4 ODTs from PID 0, 2 from PID 4
    EXPECT_EQ(intAt(sizes, 16), 4);
    EXPECT_EQ(intAt(sizes, 24), 2);
    EXPECT_EQ(intAt(sizes, 28), 4);
    EXPECT_EQ(sent(0x4400).size(), 1u);
    // the entries went to the ECU with their addresses in its byte order (Intel)
    std::vector<uint32_t> written;
    for (const auto &c : S.Cros)
        if (c[0] == CCP_Cmd_WriteDaq) written.push_back(c[4] | c[5] << 8 | c[6] << 16 | (uint32_t)c[7] << 24);
    EXPECT_EQ(written, (std::vector<uint32_t>{0x1000, 0x100C, 0x1012, 0x1010}));

    gui(0x4500);
    cycle(3);
    ASSERT_EQ(ecu().State, CCPState_Running);
    EXPECT_EQ(sent(0x4500).size(), 1u);
    EXPECT_EQ(S.runningLists(), 1);
    float echo = 12.5f;
    memcpy(&S.Mem[0x100C], &echo, 4);
    S.Mem[0x1012] = 0x20; // status bits 4 and 5: 2
    const int16_t sine = -707;
    memcpy(&S.Mem[0x1010], &sine, 2);
    double lastTime = quant("CCP.Time.DAQ");
    for (int k = 0; k < 5; k++) {
        ecuEvent();
        EXPECT_EQ(quant("CCP.M.Counter"), Counter);
        EXPECT_EQ(quant("CCP.M.Twice"), 2.0 * Counter); // the mapping's factor 2
        EXPECT_GT(quant("CCP.Time.DAQ"), lastTime);
        lastTime = quant("CCP.Time.DAQ");
    }
    EXPECT_FLOAT_EQ(quant("CCP.M.Echo"), 12.5f);
    EXPECT_EQ(quant("CCP.M.Status"), 2);
    EXPECT_NEAR(quant("CCP.M.Sine"), -0.707, 1e-6); // COEFFS_LINEAR 0.001 0

    gui(0x4600);
    cycle(3);
    EXPECT_EQ(ecu().State, CCPState_Programmed);
    EXPECT_EQ(sent(0x4600).size(), 1u);
    EXPECT_EQ(S.runningLists(), 0);
    const double stopped = quant("CCP.M.Counter");
    ecuEvent();
    EXPECT_EQ(quant("CCP.M.Counter"), stopped);
    gui(0x0007);
    cycle(3);
    EXPECT_EQ(ecu().State, CCPState_Disconnected);
    EXPECT_FALSE(S.Connected);
    // every state change reached the GUI
    std::vector<int> states;
    for (const auto &m : sent(0x0200)) states.push_back(intAt(m, 12));
    for (int st : {CCPState_Connected, CCPState_SizesKnown, CCPState_Programmed,
                   CCPState_Running, CCPState_Disconnected})
        EXPECT_NE(std::find(states.begin(), states.end(), st), states.end()) << st;
    for (const std::string &r : Reports) ADD_FAILURE() << r;
}

// An ECU that falls silent while it measures ends the measurement after the DTO time-out, with
// one warning that names the ECU, how long it was silent and where it is reached: the
// interface the program's I/O named, or the ECU's slot and channel, and both identifiers.
TEST_P(VKCCP, AnEcuSilentWhileMeasuringIsNamedWithItsTransport)
{
    usepath(GetParam());
    ASSERT_EQ(start("ECU.0.CAN_Slot = 2\nECU.0.CAN_Ch = 1\n"), 0);
    ASSERT_TRUE(connectAndProgram()); // DAQ_Timeout 3 x 10 ms: the time-out's least, 1 s
    gui(0x4500);
    cycle(3);
    ASSERT_EQ(ecu().State, CCPState_Running);
    for (int k = 0; k < 3; k++) ecuEvent();
    Reports.clear();
    cycle(990); // no event any more: nothing said within the time-out
    EXPECT_EQ(ecu().State, CCPState_Running);
    cycle(20);
    EXPECT_EQ(ecu().State, CCPState_Connected);
    const std::string where = GetParam() == CcpDirect ? "CAN slot 2 channel 1" : "CAN interface 'LoopA'";
    EXPECT_EQ(Reports, std::vector<std::string>{"0: CCP: DTO Timeout -> Data Acquisition aborted! (ECU #0 (DemoECU) "
                                                "sent no data object for 1.00 s, time-out 1.00 s; " +
                                                where + ", CRO 0x700, DTO 0x701)"});
}

INSTANTIATE_TEST_SUITE_P(Paths, VKCCP, ::testing::Values(CcpDirect, CcpLoopback),
                         [](const auto &i) { return i.param == CcpDirect ? "Direct" : "Loopback"; });

// The ECU's first sample can come in the cycle of its answer to the start, behind it on the bus:
// the start time was taken when the answer was handled, later than the sample's receipt, and the
// sample was never stored (the quantities kept the value before until the next sample). Every
// sample sent after the start answer is stored, whatever cycle it comes in.
TEST_F(VKCCPDirect, TheSampleSentWithTheStartAnswerIsStored)
{
    ASSERT_NO_FATAL_FAILURE(programCounter());
    S.Mem[0x1000] = 7;
    gui(0x4500); // the slave's answer
    S.event(0);  // and its first sample, behind it
    ASSERT_EQ(Held.size(), 2u);
    ASSERT_EQ(Held[0].Data[0], CCP_PID_CRM);
    // Both in one cycle, on a clock that moves at every reading as the host's does: the answer
    // is handled later than the sample behind it was received (a clock that stood still in the
    // cycle hid a start taken when the answer was handled).
    CCP_SetClock([] { return T += 1e-6; });
    step(1);
    CCP_SetClock(clock_);
    ASSERT_EQ(ecu().State, CCPState_Running);
    EXPECT_EQ(quant("CCP.M.Counter"), 7);
    EXPECT_EQ(quant("CCP.M.Twice"), 14);
    S.Mem[0x1000] = 8;
    S.event(0);
    step(2);
    EXPECT_EQ(quant("CCP.M.Counter"), 8) << "and the next";
}

// The mirror at the stop: a sample the ECU sent before its stop answer is the measurement's, one
// it sent after the answer is not, whatever poll brings them. Both came in the stop answer's poll
// (the answer handled first left the one before undecoded, and the newest object of the PID,
// the one after, held the place where it stood).
TEST_F(VKCCPDirect, TheSamplesBeforeTheStopAnswerAreStoredAndNoneAfterIt)
{
    ASSERT_NO_FATAL_FAILURE(programCounter());
    gui(0x4500);
    step(3);
    ASSERT_EQ(ecu().State, CCPState_Running);
    S.Mem[0x1000] = 7;
    S.event(0);
    step(1);
    ASSERT_EQ(quant("CCP.M.Counter"), 7);

    S.Mem[0x1000] = 8;
    S.event(0);  // the last sample before the stop
    gui(0x4600); // the slave's answer behind it
    ASSERT_EQ(Held.size(), 2u);
    ASSERT_EQ(Held[0].Data[0], 0); // PID 0
    ASSERT_EQ(Held[1].Data[0], CCP_PID_CRM);
    tCAN_Msg after = Held[0]; // and one the ECU sent after its answer, of the same PID
    after.Data[1] = 9;
    after.Data[2] = 0;
    Held.push_back(after);
    // All three in one cycle, on a clock that moves at every reading as the host's does.
    CCP_SetClock([] { return T += 1e-6; });
    step(1);
    CCP_SetClock(clock_);
    ASSERT_EQ(ecu().State, CCPState_Programmed);
    EXPECT_EQ(sent(0x4600).size(), 1u);
    EXPECT_EQ(quant("CCP.M.Counter"), 8) << "the sample before the answer, not the one after it";
    EXPECT_EQ(quant("CCP.M.Twice"), 16);
    // A sample in a later poll is none of the measurement either.
    after.Data[1] = 10;
    Held.push_back(after);
    step(2);
    EXPECT_EQ(quant("CCP.M.Counter"), 8);
}

// The ECU's values of a measurement stayed in its quantities into the next test run in the
// program, from its time 0 until the next measurement began (a fresh program stores 0): a test
// run starts them at 0, with CCP.Time.DAQ, whatever ran before; a measurement that runs on over
// the start stores the samples of the new run only, its time counted from the start.
TEST_F(VKCCPDirect, ATestRunStartsTheQuantitiesAtTheirStartValue)
{
    struct Row {
        const char *What;
        std::function<void()> Before; // after the first run's measurement
        bool Running;                 // still measuring at the second start
    };
    const Row rows[] = {
        {"stopped and disconnected", [this] {
             gui(0x4600);
             cycle(3);
             gui(0x0007);
             cycle(3);
             ASSERT_EQ(ecu().State, CCPState_Disconnected);
         }, false},
        {"stopped", [this] {
             gui(0x4600);
             cycle(3);
             ASSERT_EQ(ecu().State, CCPState_Programmed);
         }, false},
        {"still measuring", [] {}, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.What);
        freshDirect();
        Counter = 0;
        ASSERT_EQ(start(), 0);
        ASSERT_TRUE(connectAndProgram());
        gui(0x4500);
        cycle(3);
        for (int k = 0; k < 5; k++) ecuEvent();
        ASSERT_EQ(quant("CCP.M.Counter"), 5);
        ASSERT_GT(quant("CCP.Time.DAQ"), 0.04);
        r.Before();
        const int state = ecu().State; // what the start leaves as it is
        // the next test run, its files unchanged, as the core starts it: the start step, then
        // the first cycle of its simulation start
        ASSERT_EQ(VK_CCP_TestRun_Start(nullptr, nullptr), 0);
        const int core = SimCore.State;
        SimCore.State = SCState_StartSim;
        SimCore.StartNo++;
        cycle(1);
        SimCore.State = core;
        for (const char *q : {"CCP.M.Counter", "CCP.M.Twice", "CCP.M.Echo", "CCP.M.Sine", "CCP.M.Status",
                              "CCP.Time.DAQ"})
            EXPECT_EQ(quant(q), 0) << q;
        cycle(3);
        EXPECT_EQ(quant("CCP.M.Counter"), 0) << "no sample of the run before";
        EXPECT_EQ(ecu().State, state) << "the ECU's state kept over the start";
        if (!r.Running) continue;
        ecuEvent();
        EXPECT_EQ(quant("CCP.M.Counter"), 6);
        EXPECT_EQ(quant("CCP.M.Twice"), 12);
        EXPECT_GT(quant("CCP.Time.DAQ"), 0);
        EXPECT_LT(quant("CCP.Time.DAQ"), 0.02) << "counted from the start";
        EXPECT_EQ(ecu().State, CCPState_Running) << "no DTO time-out";
    }
}

TEST_F(VKCCPDirect, GuiMessagesAreTakenFromOneGuiOnChannel2Or6)
{
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(gui(0x0200, 0, 3), -1); // channel 3 is not the GUI's
    EXPECT_EQ(gui(0x0200, 0, 2), 0);
    EXPECT_EQ(gui(0x0200, 0, 6), -1); // a second GUI on 6 after the first on 2
    const tMsg notCcp = [] {
        tMsg m;
        m.B = {'X', 'C', 'P', 'x', 0, 0, 2, 0};
        return m;
    }();
    EXPECT_EQ(eval(notCcp), -1);
    ASSERT_EQ(sent(0x0200).size(), 1u); // the state, to the GUI of channel 2
    EXPECT_EQ(intAt(sent(0x0200)[0], 12), CCPState_Disconnected);
    const size_t before = Gui.size();
    EXPECT_EQ(eval(msg(0x7777)), 0); // an unknown code is taken and answered with nothing
    EXPECT_EQ(Gui.size(), before);
    Reports.clear();
    EXPECT_EQ(gui(0x0001, 5), 0);
    EXPECT_TRUE(reported("CCP: invalid ECU #5"));
    for (int ch : GuiCh) EXPECT_EQ(ch, 2);
}

TEST_F(VKCCPDirect, RequestsInAnUnsuitableStateAreAnswered)
{
    ASSERT_EQ(start(), 0);
    struct {
        const char *What;
        std::function<void()> Do;
        int Error; // expected error code, 0 for none
    } cases[] = {
        {"DAQ start while disconnected", [] { gui(0x4500); }, CCPGuiErr_NotConnected},
        {"size query while disconnected", [] { gui(0x4200); }, CCPGuiErr_NotConnected},
        {"programming with another A2L", [this] {
             gui(0x0001);
             cycle(3);
             gui(0x4200);
             cycle(10);
             eval(msg(0x4400).i(0).s("Other.a2l").i(0));
         }, CCPGuiErr_A2lDiffers},
        {"DAQ start while running", [this] {
             tMsg m = msg(0x4400).i(0).s(ecu().A2lFName).i(1).i(0).i(1).i(0).i(1).i(1);
             elem(m, 0x1000, 2, 0);
             eval(m);
             cycle(20);
             gui(0x4500);
             cycle(3);
             ASSERT_EQ(ecu().State, CCPState_Running);
             gui(0x4500);
         }, CCPGuiErr_Running},
        {"programming while running", [] { eval(msg(0x4400).i(0).s("DemoECU.a2l").i(0)); }, CCPGuiErr_Busy},
    };
    for (const auto &c : cases) {
        Gui.clear();
        c.Do();
        EXPECT_EQ(errors(), std::vector<int>{c.Error}) << c.What;
    }
    // the refused programming changed nothing: the list of the counter still runs
    ecuEvent();
    EXPECT_EQ(quant("CCP.M.Counter"), Counter);
    // stopping a connected ECU without DAQ: the stopped message and the state
    gui(0x4600);
    cycle(3);
    Gui.clear();
    gui(0x4600);
    EXPECT_EQ(sent(0x4600).size(), 1u);
    EXPECT_EQ(sent(0x0200).size(), 1u);
}

TEST_F(VKCCPDirect, BusyIsRepeatedOnceAndAColdStartReturnsToConnected)
{
    ASSERT_EQ(start(), 0);
    gui(0x0001);
    cycle(3);
    ASSERT_EQ(ecu().State, CCPState_Connected);
    // busy twice: the first answer is repeated, the second ends the query where it stands
    S.BusyFor[CCP_Cmd_GetDaqSize] = 1;
    gui(0x4200);
    cycle(10);
    EXPECT_EQ(ecu().State, CCPState_SizesKnown);
    int asked = 0;
    for (const auto &c : S.Cros) asked += c[0] == CCP_Cmd_GetDaqSize;
    EXPECT_EQ(asked, 1 + 3); // list 0 twice (busy, then its repetition), lists 1 and 2
    auto reconnect = [this] {
        gui(0x0007);
        cycle(3);
        gui(0x0001);
        cycle(3);
        ASSERT_EQ(ecu().State, CCPState_Connected);
    };
    reconnect();
    S.BusyFor[CCP_Cmd_GetDaqSize] = 2;
    S.Cros.clear();
    gui(0x4200);
    cycle(10);
    EXPECT_EQ(S.Cros.size(), 2u);
    EXPECT_EQ(ecu().State, CCPState_SizeAsked); // no answer that moves it on
    // a cold start is not repeated and returns the ECU to state 2
    reconnect();
    S.CodeFor[CCP_Cmd_GetDaqSize] = 0x20;
    S.Cros.clear();
    gui(0x4200);
    cycle(3);
    EXPECT_EQ(S.Cros.size(), 1u);
    EXPECT_EQ(ecu().State, CCPState_Connected);
}

// An error answer is warned once, naming the ECU, the command, the code and its text; the error
// state it leaves is no news in every cycle; further error answers are counted and reported at
// the test-run end.
TEST_F(VKCCPDirect, AnErrorAnswerKeepsTheErrorStateUntilTheEcuReconnects)
{
    ASSERT_EQ(start(), 0);
    gui(0x0001);
    cycle(3);
    eval(msg(0x1200).i(0).b(0x55)); // a command the slave does not know: class 0x30
    cycle(3);
    EXPECT_EQ(ecu().State, CCPState_Error);
    EXPECT_EQ(sent(CCPGui_CmdError).size(), 1u);
    EXPECT_EQ(VK_CCP_Calc(), -1);
    cycle(500);
    EXPECT_EQ(ecu().State, CCPState_Error); // not reset by the send step
    EXPECT_EQ(Reports, std::vector<std::string>{"0: CCP ECU #0 (DemoECU): command 0x55 answered with the error code "
                                                "0x30 (unknown command) (CAN slot 0 channel 0, CRO 0x700, DTO 0x701): "
                                                "the ECU is in its error state until it is connected again"});
    const std::vector<std::string> lines = LogCatch::texts();
    for (const std::string &l : lines) EXPECT_EQ(l.find("CCP Error"), std::string::npos) << l;
    EXPECT_LT(lines.size(), 10u) << "nothing in every cycle";
    gui(0x0001);
    cycle(3);
    EXPECT_EQ(ecu().State, CCPState_Connected);
    EXPECT_EQ(VK_CCP_Calc(), 0);
    eval(msg(0x1200).i(0).b(0x0F).b(0x04)); // SHORT_UP: unknown to the slave as well
    cycle(3);
    EXPECT_EQ(ecu().State, CCPState_Error);
    EXPECT_EQ(Reports.size(), 1u) << "counted, not warned again";
    LogCatch::forget();
    VK_CCP_TestRun_End();
    const std::vector<std::string> atEnd = LogCatch::texts();
    ASSERT_GE(atEnd.size(), 2u);
    EXPECT_NE(atEnd[0].find("CCP ECU #0 (DemoECU): 2 faults sent by peers were counted"), std::string::npos)
        << atEnd[0];
    EXPECT_NE(atEnd[1].find("2  error answer from ECU DemoECU"), std::string::npos) << atEnd[1];
}

// A GUI request of an ECU that died after its CONNECT: the commands it sends go unanswered
// through their repetitions, and the GUI is answered within their time-outs (two of 25 ms)
// with the error "not connected" and the state 0, the log naming the command and the ECU.
TEST_F(VKCCPDirect, ARequestADeadEcuLeavesUnansweredIsAnsweredWithAnError)
{
    struct Case {
        const char *What;
        std::function<bool()> Before; // up to the state the request needs
        std::function<void()> Ask;
        const char *Cmd;
    };
    const Case cases[] = {
        {"DAQ sizes", [this] { gui(0x0001); cycle(3); return ecu().State == CCPState_Connected; },
         [] { gui(0x4200); }, "GET_DAQ_SIZE"},
        {"programming", [this] {
             gui(0x0001);
             cycle(3);
             gui(0x4200);
             cycle(10);
             return ecu().State == CCPState_SizesKnown;
         }, [] {
             tMsg m = msg(0x4400).i(0).s(ecu().A2lFName).i(1).i(0).i(1).i(0).i(1).i(1);
             elem(m, 0x1000, 2, 0);
             eval(m);
         }, "SET_DAQ_PTR"},
        {"start", [this] { return connectAndProgram(); }, [] { gui(0x4500); }, "START_STOP_ALL"},
        {"stop", [this] {
             if (!connectAndProgram()) return false;
             gui(0x4500);
             cycle(3);
             return ecu().State == CCPState_Running;
         }, [] { gui(0x4600); }, "START_STOP_ALL"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        freshDirect();
        ASSERT_EQ(start(), 0);
        ASSERT_TRUE(c.Before());
        for (int cmd = 1; cmd < 256; cmd++) S.Silent[cmd] = 1000; // the ECU is gone
        Gui.clear();
        Reports.clear();
        c.Ask();
        cycle(60);
        EXPECT_EQ(errors(), std::vector<int>{CCPGuiErr_NotConnected});
        ASSERT_FALSE(sent(0x0200).empty());
        EXPECT_EQ(intAt(sent(0x0200).back(), 12), CCPState_Disconnected);
        EXPECT_EQ(ecu().State, CCPState_Disconnected);
        EXPECT_EQ(Reports, std::vector<std::string>{std::string("0: CCP ECU #0 (DemoECU): no answer to ") + c.Cmd +
                                                    " within its time-out of 0.025 s, 2 times (CAN slot 0 channel 0, "
                                                    "CRO 0x700, DTO 0x701): the ECU is taken as disconnected"});
    }
}

TEST_F(VKCCPDirect, SizeZeroForList0GivesNoListAndDaqIsAborted)
{
    S.Lists = {{0, 0}};
    ASSERT_EQ(start(), 0);
    gui(0x0001);
    cycle(3);
    gui(0x4200);
    cycle(5);
    ASSERT_EQ(ecu().State, CCPState_SizesKnown);
    EXPECT_EQ(ecu().nDaqList, 0);
    ASSERT_EQ(sent(0x4300).size(), 1u);
    EXPECT_EQ(intAt(sent(0x4300)[0], 12), 0);
    eval(msg(0x4400).i(0).s(ecu().A2lFName).i(0));
    cycle(2);
    ASSERT_EQ(ecu().State, CCPState_Programmed);
    gui(0x4500);
    cycle(3);
    EXPECT_EQ(ecu().State, CCPState_Connected);
    EXPECT_TRUE(reported("CCP: No DAQ(s) programmed -> Data Acquisition aborted!"));
}

TEST_F(VKCCPDirect, MissingDataObjectsAbortDaqUnlessTheTimeOutIsDisabled)
{
    for (const char *setting : {"enabled", "disabled"}) {
        freshDirect();
        Reports.clear();
        ASSERT_EQ(start(std::string("ECU.0.DAQ_Timeout = ") + setting + "\n"), 0);
        ASSERT_TRUE(connectAndProgram(100)); // 3 x 10 ms x 100 = 3 s
        gui(0x4500);
        cycle(3);
        ASSERT_EQ(ecu().State, CCPState_Running);
        EXPECT_FLOAT_EQ(ecu().DtoTimeout, strcmp(setting, "enabled") == 0 ? 3.0f : INFINITY);
        S.LoseEvery = 1; // every data object lost
        cycle(2900);
        EXPECT_EQ(ecu().State, CCPState_Running) << setting;
        cycle(200);
        EXPECT_EQ(ecu().State, strcmp(setting, "enabled") == 0 ? CCPState_Connected : CCPState_Running) << setting;
        EXPECT_EQ(reported("CCP: DTO Timeout -> Data Acquisition aborted!"), strcmp(setting, "enabled") == 0);
    }
}

TEST_F(VKCCPDirect, ProgrammingBeyondTheRecordsIsRefusedWhole)
{
    ASSERT_EQ(start(), 0);
    gui(0x0001);
    cycle(3);
    gui(0x4200);
    cycle(10);
    const std::string a2l = ecu().A2lFName;
    struct {
        const char *What;
        tMsg M;
        const char *Report;
    } cases[] = {
        {"eight elements", [&] {
             tMsg m = msg(0x4400).i(0).s(a2l).i(1).i(0).i(1).i(0).i(1).i(8);
             for (int k = 0; k < 8; k++) elem(m, 0x1012, 1, 5);
             return m;
         }(), "with 8 elements refused"},
        {"PIDs beyond 253", msg(0x4400).i(0).s(a2l).i(1).i(1).i(1).i(0).i(251), "needs PIDs beyond 253"},
        {"a list the ECU lacks", msg(0x4400).i(0).s(a2l).i(1).i(7).i(1).i(0).i(0), "DAQ list 7 does not exist"},
        {"a cut message", msg(0x4400).i(0).s(a2l).i(1).i(0).i(1), "ends early"},
    };
    for (const auto &c : cases) {
        Reports.clear();
        eval(c.M);
        EXPECT_TRUE(reported(c.Report)) << c.What;
        EXPECT_EQ(ecu().State, CCPState_SizesKnown) << c.What;
        for (const tVK_CCP_Odt &o : ecu().Odt) EXPECT_EQ(o.OdtState, CCPOdt_Unused) << c.What;
    }
    // a pass-through command with seven parameter bytes is refused, not cut
    Gui.clear();
    S.Cros.clear();
    eval(msg(0x1200).i(0).b(0x0C).b(1).b(2).b(3).b(4).b(5).b(6).b(7));
    EXPECT_TRUE(S.Cros.empty());
    EXPECT_EQ(sent(CCPGui_CmdNotSent).size(), 1u);
    // a mismatching element is left out and the next one moves up
    Reports.clear();
    tMsg m = msg(0x4400).i(0).s(a2l).i(1).i(0).i(1).i(0).i(1).i(2);
    elem(m, 0x1000, 4, 0); // the counter has two bytes
    elem(m, 0x100C, 4, 3);
    eval(m);
    EXPECT_TRUE(reported("ASAP2 variable Counter mismatch (RT: 0x1000:0/2, GUI: 0x1000:0/4)"));
    EXPECT_EQ(ecu().Odt[0].Elem[0].Measurement, 3);
    EXPECT_EQ(ecu().Odt[0].Elem[0].Offset, 0);
    EXPECT_EQ(ecu().Odt[0].Elem[1].Module, -1);
}

// What a GUI asks wrong is refused to it with a warning naming the request, never as an error
// (an error ends the run it came in): the GUI gets its answer, and the ECU goes on taking the
// GUI's commands.
TEST_F(VKCCPDirect, AGuisBadRequestIsAWarningAndAnswered)
{
    ASSERT_EQ(start(), 0);
    gui(0x0001);
    cycle(3);
    gui(0x4200);
    cycle(10);
    ASSERT_EQ(ecu().State, CCPState_SizesKnown);
    const std::string a2l = ecu().A2lFName;
    struct {
        const char *What;
        tMsg M;
        const char *Warning;
        int Answer; // the code of the GUI's answer
    } cases[] = {
        {"a command of seven parameter bytes", msg(0x1200).i(0).b(0x0C).b(1).b(2).b(3).b(4).b(5).b(6).b(7),
         "0: CCP: ECU 0: command 0x0c with 7 parameter bytes refused (at most 6)", CCPGui_CmdNotSent},
        {"a list the ECU lacks", msg(0x4400).i(0).s(a2l).i(1).i(7).i(1).i(0).i(0),
         "0: CCP: ECU 0: DAQ list 7 does not exist (the ECU has 2)", 0x0200},
        {"a cut programming", msg(0x4400).i(0).s(a2l).i(1).i(0).i(1), "0: CCP: ECU 0: DAQ programming message ends early",
         0x0200},
        {"an ECU of no number", msg(0x4500).i(9), "0: CCP: invalid ECU #9", 0x0400},
        // named as the XCP master names them; neither names an ECU to answer for
        {"a message cut before its id", [] {
             tMsg cut = msg(0x0001);
             cut.B.resize(6);
             return cut;
         }(),
         "0: CCP: invalid ZID message received (Id=0x0)", -1},
        {"a message of no known id", msg(0x7777).i(0), "0: Unknown CCP Zid message (Id=0x7777)", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        Reports.clear();
        Gui.clear();
        const int errors = Log_nError.load();
        EXPECT_EQ(eval(c.M), 0);
        EXPECT_EQ(Log_nError.load(), errors) << "no error";
        EXPECT_EQ(Reports, std::vector<std::string>{c.Warning});
        if (c.Answer >= 0) {
            EXPECT_EQ(sent(c.Answer).size(), 1u);
        } else {
            EXPECT_TRUE(Gui.empty());
        }
    }
    const auto notSent = [] {
        Gui.clear();
        eval(msg(0x1200).i(0).b(0x0C).b(1).b(2).b(3).b(4).b(5).b(6).b(7));
        return sent(CCPGui_CmdNotSent).at(0);
    }();
    EXPECT_EQ(intAt(notSent, 12), 0x0C) << "the command named";
    S.Cros.clear();
    eval(msg(0x1200).i(0).b(0x0C).b(1).b(2).b(3).b(4).b(5).b(6)); // six parameter bytes: sent
    cycle(3);
    ASSERT_EQ(S.Cros.size(), 1u);
    EXPECT_EQ(S.Cros[0][0], 0x0C);
}

// A number of the files means what the parameter readers take it for: a whole number without a
// fraction written with an exponent is that number, one with a tail is none (a mapping line
// holding one is dropped, warned of with its key and file, not taken with its leading digits).
TEST_F(VKCCPDirect, NumbersAreReadAsTheParameterReadersReadThem)
{
    struct Row {
        const char *What, *More, *Mapping;
        std::function<void()> Check;
        const char *Warning; // regex; nullptr: none
    };
    const Row rows[] = {
        {"a time-out factor with an exponent", "ECU.0.DAQ_Timeout = 1e1\n", "M.Counter\tCCP.M.Twice\t2\n",
         [] { EXPECT_EQ(VK_CCP[0].DaqTimeoutFac, 10); }, nullptr},
        {"a mapping's factor with a tail", "", "M.Counter\tCCP.M.Twice\t2x\n",
         [] { EXPECT_EQ(VK_CCP[0].A2l->Module[0].Measurement[0].nMap, 0); },
         "^1: CCP: '.*DAQ2', key 'ECU.0.ASAP2_Mapping': mapping 'M.Counter\tCCP.M.Twice\t2x': '2x' is no number, the line "
         "is dropped$"},
        {"a constant with a tail", "", "M.Counter\tConst\t5V\n",
         [] { EXPECT_EQ(VK_CCP[0].A2l->Module[0].Measurement[0].nMap, 0); },
         "key 'ECU.0.ASAP2_Mapping': mapping 'M.Counter\tConst\t5V': '5V' is no number, the line is dropped$"},
        {"a time-out switched off, a comment behind", "ECU.0.DAQ_Timeout = disabled # slow ECU\n",
         "M.Counter\tCCP.M.Twice\t2\n", [] { EXPECT_EQ(VK_CCP[0].DaqTimeoutFac, -1); }, nullptr},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.What);
        Reports.clear();
        ASSERT_EQ(start(r.More, r.Mapping), 0);
        if (r.Warning != nullptr) {
            EXPECT_EQ(Reports.size(), 1u);
            EXPECT_TRUE(!Reports.empty() && std::regex_search(Reports[0], std::regex(r.Warning)))
                << (Reports.empty() ? "no message" : Reports[0]);
        } else {
            EXPECT_TRUE(Reports.empty()) << Reports[0];
        }
        r.Check();
    }
}

// The mapping lines of the DAQParameters file are taken as every line of a parameter file: a
// "#" ends the line (also in the middle of a field), "#<...>" is a marker and dropped; words
// behind the last field are warned of with the key and the file, the line taken without them.
// The old reader took a comment as part of a field and a marker as part of a variable's name, and
// ran on over words behind the last field without a word.
TEST_F(VKCCPDirect, MappingLinesAreTakenAsEveryLineOfTheFile)
{
    // The mappings of the counter: "none", or per mapping "Const <value> '<text>'" or
    // "<quantity> <flags> <factor> <offset> <min> <max>".
    const auto mappings = [] {
        const tA2L_Measurement &ms = VK_CCP[0].A2l->Module[0].Measurement[0];
        if (ms.nMap == 0) return std::string("none");
        std::string d;
        for (int k = 0; k < ms.nMap; k++) {
            const tA2lMapping &m = *ms.Map[k];
            char line[200];
            if (m.Mode == A2lMap_Const)
                snprintf(line, sizeof line, "Const %g '%s'", m.Factor, m.Quant != nullptr ? m.Quant : "");
            else
                snprintf(line, sizeof line, "%s %d %g %g %g %g", m.Quant, m.Flags, m.Factor, m.Offset, m.Min, m.Max);
            d += (d.empty() ? "" : "; ") + std::string(line);
        }
        return d;
    };
    struct Row {
        const char *What, *Line, *Mapping;
        const char *Warning; // regex of the one warning; nullptr: none
    };
    const Row rows[] = {
        {"a comment behind the quantity", "M.Counter\tCCP.M.Twice # doubled\t2", "CCP.M.Twice 0 0 0 0 0", nullptr},
        {"a marker before the variable", "#<raw>M.Counter\tCCP.M.Twice\t2", "CCP.M.Twice 1 2 0 0 0", nullptr},
        {"a word behind the maximum", "M.Counter\tCCP.M.Twice\t2\t1\t0\t100\tcounts", "CCP.M.Twice 15 2 1 0 100",
         "^1: Words 'counts' behind the last field are ignored, key 'ECU.0.ASAP2_Mapping', file '.*/DAQ[0-9]+'$"},
        {"a word behind the constant's text", "M.Counter\tConst\t5\tfive\tsix", "Const 5 'five'",
         "^1: Words 'six' behind the last field are ignored, key 'ECU.0.ASAP2_Mapping', file '.*/DAQ[0-9]+'$"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.What);
        Reports.clear();
        LogCatch::forget();
        ASSERT_EQ(start("", std::string(r.Line) + "\n"), 0);
        EXPECT_EQ(mappings(), r.Mapping);
        if (r.Warning != nullptr) {
            EXPECT_EQ(Reports.size(), 1u);
            EXPECT_TRUE(!Reports.empty() && std::regex_search(Reports[0], std::regex(r.Warning)))
                << (Reports.empty() ? "no warning" : Reports[0]);
        } else {
            EXPECT_TRUE(Reports.empty()) << Reports[0];
        }
        for (const std::string &l : LogCatch::texts()) EXPECT_EQ(l.find("not found"), std::string::npos) << l;
    }
}

// The numbers of CCPParameters mean what every reader takes them for, and its lines are taken
// without their comment: an identifier with a leading 0 is octal (the old reader took it as a
// decimal number: 0700 was 700, an extended 020000003400 lay beyond 32 bits), a frame's request
// and expected reply (lines of bytes the GUI splits) go to the GUI without their comment.
TEST_F(VKCCPDirect, IdentifiersAndFrameLinesAreReadAsEveryReaderReadsThem)
{
    struct Row {
        const char *What;
        std::vector<std::pair<std::string, std::string>> Keys;
        std::function<void()> Check;
    };
    const Row rows[] = {
        {"a CRO identifier with a leading 0", {{"ECU.0.CAN_ID_CRO", "0700"}},
         [] {
             ASSERT_NE(VK_CCP[0].Ccp, nullptr);
             EXPECT_EQ(VK_CCP[0].Ccp->CroId, 0700u);
         }},
        {"an extended DTO identifier in octal", {{"ECU.0.CAN_ID_DTO", "020000003400"}},
         [] {
             ASSERT_NE(VK_CCP[0].Ccp, nullptr);
             EXPECT_EQ(VK_CCP[0].Ccp->DtoId, 0x80000700u);
         }},
        {"a frame with comments",
         {{"ECU.0.nInitFrame", "1"},
          {"ECU.0.InitFrame.0.Request", "01 00 39 00 # connect"},
          {"ECU.0.InitFrame.0.ExpReply", "FF 00 #<ack> 00 # acknowledged"}},
         [] {
             ASSERT_EQ(VK_CCP[0].nInitFrame, 1);
             EXPECT_STREQ(VK_CCP[0].InitFrameRequest[0], "01 00 39 00");
             EXPECT_STREQ(VK_CCP[0].InitFrameExpReply[0], "FF 00  00");
             Gui.clear();
             gui(0x0100);
             const auto msgs = sent(0x0100);
             ASSERT_EQ(msgs.size(), 1u);
             const std::string cfg(msgs[0].begin(), msgs[0].end());
             EXPECT_NE(cfg.find(std::string("01 00 39 00\0FF 00  00\0", 22)), std::string::npos);
         }},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.What);
        VK_CCP_Cleanup();
        VK_CCP_Init_First(sendDirect);
        Reports.clear();
        Keys = r.Keys;
        ASSERT_EQ(start(), 0);
        EXPECT_TRUE(Reports.empty()) << Reports[0];
        r.Check();
    }
}

TEST_F(VKCCPDirect, BadInputIsReportedWithItsFileOrKey)
{
    struct {
        const char *What;
        std::function<int()> Do;
        const char *Report;
    } cases[] = {
        {"A2L file missing", [this] { return start("", "", "Missing.a2l"); }, "CCP: ASAP2 file '"},
        {"DAQParameters missing", [this] {
             write("CCPNoDaq", "#INFOFILE1.1 - Do not remove this line!\nFileIdent = Vantorix-CCPParameters 1\n"
                           "DAQParameters = NoSuchDAQ\nnECU = 0\n");
             InfoDelete(Ecu);
             Ecu = InfoNew();
             InfoSetStr(Ecu, "CCP.CCPParameters", (Dir / "CCPNoDaq").c_str());
             VK_CCP_Param_Get(Ecu, "CCP");
             return VK_CCP_TestRun_Start(nullptr, nullptr);
         }, "CCP: Unable to find DAQParameters file 'NoSuchDAQ'"},
        {"an A2L path that is a directory", [this] {
             fs::create_directory(Dir / "Dir.a2l");
             return start("", "", "Dir.a2l");
         }, "CCP: Importing ASAP2 file failed"},
        {"no A2L file named", [this] { return start("", "", ""); }, "CCP: no ASAP2 file specified"},
    };
    for (const auto &c : cases) {
        Reports.clear();
        c.Do();
        EXPECT_TRUE(reported(c.Report)) << c.What << ": " << (Reports.empty() ? "" : Reports.back());
    }
    // registered variables of user code: an ECU that does not exist, a variable the A2L lacks
    Reports.clear();
    VK_CCP_Cleanup();
    VK_CCP_Init_First(sendDirect);
    tVK_CCP_VarMap *bad = VK_CCP_A2lVar_Register("ECU.3.Var");
    tVK_CCP_VarMap *none = VK_CCP_A2lVar_Register("ECU.0.NoVar");
    tVK_CCP_VarMap *good = VK_CCP_A2lVar_Register("ECU.0.CounterVar");
    EXPECT_EQ(VK_CCP_A2lVar_Register("Var"), nullptr);
    ASSERT_EQ(start("ECU.0.NoVar = M.NoSuch\nECU.0.CounterVar = M.Counter\n"), 0);
    EXPECT_TRUE(reported("ASAP2 mapping 'ECU.3.Var' refers to invalid ECU"));
    EXPECT_TRUE(reported("No such ASAP2 variable: 'M.NoSuch'"));
    EXPECT_TRUE(reported("Missing ECU number in ASAP2 mapping 'Var'"));
    EXPECT_EQ(bad->Var.A2L, nullptr);
    EXPECT_EQ(none->Var.A2L, nullptr);
    VK_CCP_A2lVar_Out(good, 77);
    EXPECT_EQ(quant("CCP.M.Counter"), 77);
    EXPECT_EQ(VK_CCP_A2lVar_In(good), 77);
}

TEST_F(VKCCPDirect, AListWhoseFirstPidIsNot0IsProgrammedAndDecodedByPid)
{
    ASSERT_EQ(start(), 0);
    gui(0x0001);
    cycle(3);
    gui(0x4200);
    cycle(10);
    ASSERT_EQ(ecu().DaqList[1].FirstPid, 4);
    tMsg m = msg(0x4400).i(0).s(ecu().A2lFName).i(1).i(1).i(1).i(0).i(2); // list 1: PIDs 4 and 5
    m.i(1);
    elem(m, 0x100C, 4, 3); // Echo
    m.i(1);
    elem(m, 0x1000, 2, 0); // Counter
    eval(m);
    cycle(30);
    ASSERT_EQ(ecu().State, CCPState_Programmed);
    EXPECT_EQ(ecu().Odt[4].OdtState, CCPOdt_Programmed);
    EXPECT_EQ(ecu().Odt[5].OdtState, CCPOdt_Programmed);
    EXPECT_EQ(ecu().Odt[1].OdtState, CCPOdt_Unused);
    // the prepare names list 1 and its last ODT 1
    bool prepared = false;
    for (const auto &c : S.Cros) prepared |= c[0] == CCP_Cmd_StartStop && c[2] == 2 && c[3] == 1 && c[4] == 1;
    EXPECT_TRUE(prepared);
    gui(0x4500);
    cycle(3);
    float echo = -3.25f;
    memcpy(&S.Mem[0x100C], &echo, 4);
    for (int k = 0; k < 3; k++) {
        ecuEvent();
        EXPECT_EQ(quant("CCP.M.Counter"), Counter);
    }
    EXPECT_FLOAT_EQ(quant("CCP.M.Echo"), -3.25f);
}

TEST_F(VKCCPDirect, MeasurementListsAreSplitIntoMessagesOfAtMost16384Bytes)
{
    // 1500 measurements of long names in module M, then a second module of two
    std::string a2l = "ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n/begin MODULE M \"\"\n";
    for (int i = 0; i < 1500; i++)
        a2l += "/begin MEASUREMENT Measurement_with_a_long_name_" + std::to_string(i) +
               " \"a description of some length for the record\" UWORD NO_COMPU_METHOD 0 0 0 100 ECU_ADDRESS " +
               std::to_string(0x2000 + 2 * i) + " /end MEASUREMENT\n";
    a2l += "/end MODULE\n/begin MODULE N \"\"\n/begin MEASUREMENT a \"\" UBYTE NO_COMPU_METHOD 0 0 0 1 ECU_ADDRESS 1 "
           "/end MEASUREMENT\n/begin MEASUREMENT b \"\" UBYTE NO_COMPU_METHOD 0 0 0 1 ECU_ADDRESS 2 /end MEASUREMENT\n"
           "/end MODULE\n/end PROJECT\n";
    write("Big.a2l", a2l);
    ASSERT_EQ(start("", "", "Big.a2l"), 0);
    Gui.clear();
    gui(0x3100);
    const auto mods = sent(0x3100);
    ASSERT_EQ(mods.size(), 1u);
    EXPECT_EQ(intAt(mods[0], 12), 2);
    const auto parts = sent(0x3200);
    ASSERT_GT(parts.size(), 3u);
    int records[2] = {0, 0}, expectSeq = 0;
    for (size_t k = 0; k < parts.size(); k++) {
        const auto &p = parts[k];
        EXPECT_LE(p.size(), 16384u);
        const int module = intAt(p, 12), seq = intAt(p, 16), n = intAt(p, 20);
        records[module] += n;
        const bool lastOfModule = k + 1 == parts.size() || intAt(parts[k + 1], 12) != module;
        EXPECT_EQ(seq, lastOfModule ? -1 : expectSeq) << k;
        expectSeq++;
        if (!lastOfModule) {
            EXPECT_GT(p.size(), 16000u) << "filled before a new one opens";
        }
    }
    EXPECT_EQ(records[0], 1500);
    EXPECT_EQ(records[1], 2);
    // the first record of the first message: name, description, address, extension, size, type
    const auto &p = parts[0];
    size_t pos = 24;
    EXPECT_STREQ((const char *)&p[pos], "Measurement_with_a_long_name_0");
    pos += strlen((const char *)&p[pos]) + 1;
    EXPECT_STREQ((const char *)&p[pos], "a description of some length for the record");
    pos += strlen((const char *)&p[pos]) + 1;
    EXPECT_EQ(intAt(p, pos), 0x2000);
    EXPECT_EQ(intAt(p, pos + 8), 2);
    EXPECT_STREQ((const char *)&p[pos + 12], "UWORD");
}

TEST_F(VKCCPDirect, TimeDaqFollowsItsEcuWhenTheTableGrowsAndShrinks)
{
    ASSERT_EQ(start(), 0);
    for (int n : {40, 1, 0}) { // a table of 40 moves; 0 releases the ECU and its A2L
        Reports.clear();
        ASSERT_EQ(start("", "M.Counter\tCCP.M.Twice\t2\n", "DemoECU.a2l", n), 0);
        ASSERT_EQ(VK_CCP_Num, n);
        if (n > 0) {
            ecu().DaqTime = 1.5 + n;
            EXPECT_EQ(quant("CCP.Time.DAQ"), 1.5 + n) << n;
        } else {
            EXPECT_EQ(quant("CCP.Time.DAQ"), 0) << "bound to no ECU";
        }
    }
}

TEST_F(VKCCPDirect, AConfigurationLongerThanAMessageIsRefusedWithAnError)
{
    for (int frames : {2, 100}) { // 100 frames of two 100-character strings: over 16384 bytes
        std::string more = "ECU.0.nInitFrame = " + std::to_string(frames) + "\n";
        for (int j = 0; j < frames; j++)
            more += "ECU.0.InitFrame." + std::to_string(j) + ".Request = " + std::string(100, 'a' + j % 26) +
                    "\nECU.0.InitFrame." + std::to_string(j) + ".ExpReply = " + std::string(100, 'A' + j % 26) + "\n";
        Gui.clear();
        Reports.clear();
        ASSERT_EQ(start(more), 0);
        gui(0x0100);
        if (frames == 2) {
            const auto cfg = sent(0x0100);
            ASSERT_EQ(cfg.size(), 1u);
            const auto &m = cfg[0];
            EXPECT_EQ(intAt(m, 8), 1);
            EXPECT_NE(std::string(m.begin(), m.end()).find(std::string(100, 'b')), std::string::npos);
            EXPECT_FALSE(reported("longer than"));
        } else {
            EXPECT_TRUE(sent(0x0100).empty());
            EXPECT_TRUE(reported("CCP: configuration message longer than 16384 bytes, not sent"));
        }
    }
}

TEST_F(VKCCPDirect, WithoutASendFunctionEveryCommandFails)
{
    VK_CCP_Cleanup();
    VK_CCP_Init_First(nullptr);
    ASSERT_EQ(start(), 0);
    S.Cros.clear();
    gui(0x0001);
    cycle(3);
    EXPECT_TRUE(S.Cros.empty());
    EXPECT_EQ(ecu().State, CCPState_ConnectSent); // handed over, never answered
}

TEST_F(VKCCPDirect, ACycleOfTwoListsAndFullOdtsAllocatesNothing)
{
    ASSERT_EQ(start(), 0);
    ASSERT_TRUE(connectAndProgram());
    gui(0x4500);
    cycle(3);
    ASSERT_EQ(ecu().State, CCPState_Running);
    ecuEvent();
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is not ours";
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int k = 0; k < 20; k++) ecuEvent();
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs.load(), 0);
    EXPECT_EQ(quant("CCP.M.Counter"), Counter);
}

} // namespace
