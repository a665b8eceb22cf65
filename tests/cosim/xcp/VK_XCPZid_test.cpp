// The XCP master's GUI messages: which messages it takes, what each request does in each
// session state and what it answers, the status pushed when a state changed, the settings and
// reports read only as far as they arrived (messages of exact length, so that the address
// sanitizer sees any read beyond them), and the code texts written into the caller's buffer.
#include "tests/cosim/xcp/VK_XCP_TestUtil.h"

#include "zid/Zids.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <tuple>

namespace {

struct Sent {
    int Channel;
    std::vector<uint8_t> Bytes;
    uint32_t at(int off) const
    {
        return (uint32_t)Bytes[off] << 24 | (uint32_t)Bytes[off + 1] << 16 | (uint32_t)Bytes[off + 2] << 8 |
               Bytes[off + 3];
    }
    uint32_t id() const { return at(4); }
};
std::vector<Sent> Out;
void capture(int channel, const void *data, int len)
{
    Out.push_back({channel, std::vector<uint8_t>((const uint8_t *)data, (const uint8_t *)data + len)});
}

// A message of exact length on the heap: tag, id, ECU (unless noEcu), the 32-bit fields, the bytes.
std::unique_ptr<char[]> msg(int *len, uint32_t id, int ecu, std::vector<uint32_t> fields = {},
                            const std::string &bytes = "", bool noEcu = false)
{
    std::vector<uint8_t> b = {'X', 'C', 'P', 'x'};
    auto put = [&b](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) b.push_back((uint8_t)(v >> s));
    };
    put(id);
    if (!noEcu) put((uint32_t)ecu);
    for (uint32_t f : fields) put(f);
    b.insert(b.end(), bytes.begin(), bytes.end());
    *len = (int)b.size();
    std::unique_ptr<char[]> p(new char[b.size()]);
    memcpy(p.get(), b.data(), b.size());
    return p;
}

int eval(uint32_t id, int ecu, std::vector<uint32_t> fields = {}, const std::string &bytes = "", int channel = 2)
{
    int len = 0;
    auto m = msg(&len, id, ecu, fields, bytes);
    return VK_XCP_ZidMsg_Eval(channel, m.get(), len);
}

class XcpZid : public XcpMasterFixture {
  protected:
    void SetUp() override
    {
        XcpMasterFixture::SetUp();
        Out.clear();
        vkXcp_ZidSend = capture;
        VK_XCP_ZidCh = -1;
    }
    void TearDown() override
    {
        XcpMasterFixture::TearDown();
        vkXcp_ZidSend = ZidsSendAppMsg;
        VK_XCP_ZidCh = -1;
    }
    // One ECU in the table, not connected (no measurement started).
    void oneEcu(const tKeys &keys = {{"ECU.0.SaveMode", "plain"}})
    {
        exampleEcuFiles();
        ASSERT_EQ(start(xcpParameters(true, 1, keys), 0), 0);
        ASSERT_EQ(VK_XCP_Num, 1);
        Out.clear();
        Reports.clear();
    }
    std::vector<uint32_t> ids() const
    {
        std::vector<uint32_t> v;
        for (const Sent &s : Out) v.push_back(s.id());
        return v;
    }
    // What the GUI asked wrong so far reported (and so counted anew): the next refusal of each
    // kind is warned again.
    static void refusalsReported() { vkXcp_GuiRefused_Report(); }
};

// Only "XCPx" messages on channel 2 are taken, and after the first one only its channel.
TEST_F(XcpZid, TakenOnlyOnChannel2)
{
    oneEcu();
    int len = 0;
    auto status = msg(&len, 0x200, 0);
    EXPECT_EQ(VK_XCP_ZidMsg_Eval(5, status.get(), len), -1);
    EXPECT_EQ(VK_XCP_ZidCh, -1);
    EXPECT_EQ(VK_XCP_ZidMsg_Eval(2, status.get(), 3), -1) << "shorter than the tag";
    EXPECT_EQ(VK_XCP_ZidMsg_Eval(2, "CCPx\0\0\x02\0\0\0\0\0", 12), -1);
    EXPECT_TRUE(Out.empty());
    EXPECT_EQ(VK_XCP_ZidMsg_Eval(2, status.get(), len), 0);
    EXPECT_EQ(VK_XCP_ZidCh, 2);
    EXPECT_EQ(VK_XCP_ZidMsg_Eval(5, status.get(), len), -1);
    ASSERT_EQ(Out.size(), 1u);
    EXPECT_EQ(Out[0].Channel, 2);
    EXPECT_EQ(Out[0].Bytes.size(), 20u);
    EXPECT_EQ(Out[0].id(), 0x200u);
    EXPECT_EQ(Out[0].at(12), (uint32_t)XCPSS_Disconnected);
}

// Each request in the session states that matter: the state after it, what is answered and
// what is logged.
TEST_F(XcpZid, RequestsBySessionState)
{
    oneEcu();
    struct Case {
        int Status;
        uint32_t Id;
        std::string Text; // payload
        int Want;         // session state after
        std::vector<uint32_t> Answers;
        std::string Logged; // "" none
        uint32_t Field = 0; // first field of the first answer, when it has one
    };
    const std::vector<Case> cases = {
        {XCPSS_Programmed, 0x4500, "", XCPSS_Clock, {}, ""},
        {XCPSS_DAQInfoKnown, 0x4500, "", XCPSS_DAQInfoKnown, {0x200}, "", XCPSS_DAQInfoKnown},
        {XCPSS_Running, 0x4500, "", XCPSS_Running, {0x400}, "XCP: ECU #0 - DAQ already running", 5},
        {XCPSS_ConnectSent, 0x4500, "", XCPSS_ConnectSent, {0x400}, "XCP: ECU #0 - not connected to ECU, connect first", 1},
        {XCPSS_DAQInfoKnown, 0x4600, "", XCPSS_DAQInfoKnown, {0x4600, 0x200}, "", 0},
        {XCPSS_Running, 0x4600, "", XCPSS_Stop, {}, ""},
        {XCPSS_DAQInfoKnown, 0x4700, "", XCPSS_DAQInfoKnown, {0x400}, "XCP: ECU #0 - DAQ not running", 14},
        {XCPSS_DAQInfoKnown, 0x4702, "", XCPSS_DAQInfoKnown, {0x400}, "XCP: ECU #0 - DAQ not running", 14},
        {XCPSS_PgmStart, 0x4400, "", XCPSS_PgmStart, {0x400}, "XCP: ECU #0 - busy, stop DAQ first", 4},
        {XCPSS_PgmStart, 0x4703, std::string("manual", 7), XCPSS_PgmStart, {0x400}, "XCP: ECU #0 - busy, stop DAQ first", 4},
        {XCPSS_Connected, 0x4200, "", XCPSS_ClearDAQ, {}, ""},
        {XCPSS_DAQInfoKnown, 0x4200, "", XCPSS_DAQInfoKnown, {0x4300}, ""},
        {XCPSS_Disconnected, 0x4200, "", XCPSS_Disconnected, {0x400}, "XCP: ECU #0 - not connected to ECU, connect first", 1},
        {XCPSS_Programmed, 0x200, "", XCPSS_Programmed, {0x200}, "", XCPSS_Programmed},
        {XCPSS_Programmed, 0x3100, "", XCPSS_Programmed, {0x400}, "XCP: invalid ZID message received (Id=0x3100)", 8},
        {XCPSS_Programmed, 0x9999, "", XCPSS_Programmed, {0x400}, "Unknown XCP Zid message (Id=0x9999)", 8},
    };
    for (const Case &c : cases) {
        ecu().SessionStatus = c.Status;
        if (ecu().Xcp != nullptr) ecu().Xcp->CmdSupported[XCP_FREE_DAQ] = 0;
        refusalsReported();
        Out.clear();
        Reports.clear();
        EXPECT_EQ(eval(c.Id, 0, {}, c.Text), 0);
        const std::string what = "0x" + std::to_string(c.Id) + " at " + std::to_string(c.Status);
        EXPECT_EQ(ecu().SessionStatus, c.Want) << what;
        EXPECT_EQ(ids(), c.Answers) << what;
        if (!c.Answers.empty() && Out[0].Bytes.size() >= 16) {
            EXPECT_EQ(Out[0].at(12), c.Field) << what;
        }
        if (c.Logged.empty()) {
            EXPECT_TRUE(problems().empty()) << what << ": " << problems()[0];
        } else {
            EXPECT_TRUE(reported(c.Logged)) << what;
        }
    }
    // a measurement started at 64 waits for its first samples anew
    for (int i = 0; i < ecu().nPgmDAQ; i++) EXPECT_TRUE(std::isinf(ecu().PgmDAQ[i].FirstTime));
}

// What a GUI asks wrong is refused to it and answered, with a warning naming the request, never as
// an error (an error ends the run it came in): a request the session's state does not allow, a
// command longer than the ECU takes (refused whole, not cut to a frame), an ECU of no number, a
// message of no known id or cut before its fields (answered with the protocol error, 8).
TEST_F(XcpZid, AGuisBadRequestIsAWarningAndAnswered)
{
    oneEcu();
    ASSERT_NE(ecu().Xcp, nullptr);
    ecu().Xcp->MaxCTO = 8;
    struct Case {
        const char *What;
        uint32_t Id;
        int Ecu;
        std::string Bytes;
        int Status;
        std::string Warning;
        std::vector<uint32_t> Answers;
    };
    const std::vector<Case> cases = {
        {"a start while not connected", 0x4500, 0, "", XCPSS_Disconnected,
         "0: XCP: ECU #0 - not connected to ECU, connect first", {0x400}},
        {"a programming while measuring", 0x4400, 0, "", XCPSS_Running, "0: XCP: ECU #0 - busy, stop DAQ first", {0x400}},
        {"a command of 8 parameter bytes", 0x1200, 0, std::string("\xF5\1\2\3\4\5\6\7\x08", 9), XCPSS_Connected,
         "0: XCP: ECU #0: command 0xf5 with 8 parameter bytes refused (at most 7)", {0x1300}},
        {"an ECU of no number", 0x4500, 3, "", XCPSS_Connected, "0: XCP: invalid ECU #3", {0x400}},
        {"an unknown message", 0x9999, 0, "", XCPSS_Connected, "0: Unknown XCP Zid message (Id=0x9999)", {0x400}},
        {"a command without its code", 0x1200, 0, "", XCPSS_Connected,
         "0: XCP: invalid ZID message received (Id=0x1200)", {0x400}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        refusalsReported();
        ecu().SessionStatus = c.Status;
        Out.clear();
        Reports.clear();
        LogCatch::forget();
        EXPECT_EQ(eval(c.Id, c.Ecu, {}, c.Bytes), 0);
        EXPECT_EQ(problems(), std::vector<std::string>{c.Warning});
        EXPECT_TRUE(LogCatch::take(LogKind_Err, false).empty()) << "a warning, no error";
        EXPECT_EQ(ids(), c.Answers);
        EXPECT_EQ(ecu().SessionStatus, c.Status);
    }
    Out.clear();
    EXPECT_EQ(eval(0x1200, 0, {}, std::string("\xF5\1\2\3\4\5\6\7\x08", 9)), 0);
    ASSERT_EQ(ids(), std::vector<uint32_t>{0x1300});
    EXPECT_EQ(Out[0].at(12), 0xF5u) << "the command named";
    EXPECT_EQ(Out[0].Bytes.size(), 20u + 8u) << "with its parameters";
    int len = 0;
    auto cut = msg(&len, 0x4500, 0);
    LogCatch::forget();
    Out.clear();
    EXPECT_EQ(VK_XCP_ZidMsg_Eval(2, cut.get(), 6), 0) << "cut before its id";
    EXPECT_EQ(ids(), std::vector<uint32_t>{0x400}) << "answered";
    EXPECT_TRUE(LogCatch::take(LogKind_Err, false).empty());
    EXPECT_EQ(LogCatch::take(LogKind_Warn, false), std::vector<std::string>{"XCP: invalid ZID message received (Id=0x0)"});
}

// The GUI's storage requests (resume 0x4700, pause 0x4701, new file 0x4702) while the ECU
// measures, by the storage's control: under manual control each acts, is said in the log and
// answered with the status (its storage state); under auto or dstore control, or with no
// storage, each is refused: answered with the error 15 and warned of with why (the GUI's refused
// requests, never an error). Auto and dstore took them without a word and without an answer,
// manual said nothing of a pause or a resume.
TEST_F(XcpZid, StorageRequestsAreAnsweredInEveryControl)
{
    oneEcu();
    ASSERT_NE(ecu().Storage, nullptr);
    ASSERT_NE(ecu().Storage->Writer, nullptr);
    struct Case {
        const char *Ctrl; // the save control the GUI set, "off" for SaveMode off
        uint32_t Id;
        uint32_t Answer, Field; // the answer and its field after the ECU: the error, or the session state
        int Storage;            // the storage state an acting request leaves
        const char *Said;       // the warning of a refusal, or the information line
    };
    const Case cases[] = {
        {"auto", 0x4701, 0x400, 15, 0, "XCP: ECU #0 - pause of the storage refused: the storage is under auto control"},
        {"auto", 0x4700, 0x400, 15, 0, "XCP: ECU #0 - resume of the storage refused: the storage is under auto control"},
        {"auto", 0x4702, 0x400, 15, 0, "XCP: ECU #0 - new storage file refused: the storage is under auto control"},
        {"dstore", 0x4701, 0x400, 15, 0, "XCP: ECU #0 - pause of the storage refused: the storage is under dstore control"},
        {"off", 0x4702, 0x400, 15, 0,
         "XCP: ECU #0 - new storage file refused: the ECU stores no DAQ samples (SaveMode off)"},
        {"manual", 0x4701, 0x200, XCPSS_Running, 1, "XCP ECU DemoECU: storage paused by the GUI"},
        {"manual", 0x4700, 0x200, XCPSS_Running, 0, "XCP ECU DemoECU: storage resumed by the GUI"},
        {"manual", 0x4702, 0x200, XCPSS_Running, 1, "XCP ECU DemoECU: new storage file asked for by the GUI"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.Ctrl) + " 0x" + std::to_string(c.Id));
        const bool off = strcmp(c.Ctrl, "off") == 0;
        ecu().SessionStatus = XCPSS_DAQInfoKnown;
        ecu().Storage->SaveMode = off ? 0 : 1;
        ASSERT_EQ(eval(0x4703, 0, {}, std::string(off ? "auto" : c.Ctrl, strlen(off ? "auto" : c.Ctrl) + 1)), 0);
        ecu().SessionStatus = XCPSS_Running;
        refusalsReported();
        Out.clear();
        Reports.clear();
        LogCatch::forget();
        EXPECT_EQ(eval(c.Id, 0), 0);
        ASSERT_EQ(ids(), std::vector<uint32_t>{c.Answer}) << "answered";
        EXPECT_EQ(Out[0].at(12), c.Field);
        if (c.Answer == 0x200) {
            vkXcp_StorageSetupWait(0); // a new file's set-up, on the DAQ control thread
            EXPECT_EQ(vkXcp_StorageState(*ecu().Storage), c.Storage) << "the storage state";
            EXPECT_TRUE(problems().empty()) << problems()[0];
            EXPECT_TRUE(said(c.Said)) << c.Said;
        } else {
            ASSERT_EQ(problems().size(), 1u) << "warned";
            EXPECT_NE(problems()[0].find(std::string("0: ") + c.Said), std::string::npos) << problems()[0];
            EXPECT_TRUE(LogCatch::take(LogKind_Err, false).empty()) << "a warning, no error";
        }
        EXPECT_EQ(ecu().SessionStatus, XCPSS_Running);
    }
    EXPECT_TRUE(said("XCP ECU DemoECU: DAQ samples stored in '")) << "the new file named";
}

// Save control from the GUI's text while not programming; an ECU number outside the table.
TEST_F(XcpZid, SaveControlAndInvalidEcu)
{
    oneEcu();
    ASSERT_NE(ecu().Storage, nullptr);
    ecu().SessionStatus = XCPSS_DAQInfoKnown;
    struct Case {
        std::string Text;
        int Want;
    };
    for (const Case &c : {Case{std::string("manual", 7), 1}, Case{std::string("dstore", 7), 2},
                          Case{"auto", 0}, Case{std::string("manual", 7), 1}, Case{"other", 0}}) {
        EXPECT_EQ(eval(0x4703, 0, {}, c.Text), 0);
        EXPECT_EQ(ecu().Storage->SaveCtrl, c.Want) << c.Text;
    }
    Out.clear();
    EXPECT_EQ(eval(0x4500, 7), 0);
    EXPECT_EQ(eval(0x4500, -1), 0);
    EXPECT_EQ(problems(), std::vector<std::string>{"0: XCP: invalid ECU #7"}) << "the first of its kind";
    ASSERT_EQ(ids(), (std::vector<uint32_t>{0x400, 0x400})) << "each answered";
    EXPECT_EQ((int32_t)Out[1].at(8), -1);
    EXPECT_EQ(Out[1].at(12), 8u) << "the protocol error";
}

// A start request before any ECU exists is kept for the ECU of that number and makes it wait
// for the start at the next test-run start.
TEST_F(XcpZid, StartRequestBeforeTheTableExists)
{
    ASSERT_EQ(VK_XCP_Num, 0);
    EXPECT_EQ(eval(0x5100, 3), 0);
    EXPECT_EQ(eval(0x5100, 0), 0);
    EXPECT_EQ(vkXcp_StartRequested(3), 1);
    EXPECT_EQ(vkXcp_StartRequested(2), 0);
    oneEcu();
    EXPECT_EQ(ecu().RunState, XCPRS_Pending);
    EXPECT_EQ(vkXcp_StartRequested(0), 0) << "taken";
    EXPECT_EQ(eval(0x5100, 0), 0);
    EXPECT_EQ(ecu().RunState, XCPRS_Requested);
    EXPECT_EQ(eval(0x5100, 1), 0);
    EXPECT_TRUE(reported("XCP: invalid ECU #1"));
}

// The ECU's report: its texts logged, empty ones skipped, as warnings without the flag; the run
// state says how it went. Cut inside a text or before the flag, only what arrived is read.
TEST_F(XcpZid, EcuReportsReadOnlyWhatArrived)
{
    oneEcu();
    const std::string texts = std::string("first\0\0third\0", 13);
    LogCatch::forget();
    EXPECT_EQ(eval(0x5200, 0, {0}, texts), 0);
    EXPECT_EQ(ecu().RunState, XCPRS_Ok);
    // the GUI's warnings: the first warned, the others kept as information (a flood of them
    // ends no run)
    EXPECT_EQ(problems(), std::vector<std::string>{"0: first"});
    EXPECT_EQ(LogCatch::take(LogKind_Info, false), std::vector<std::string>{"\t\tthird\n"});
    refusalsReported();
    Reports.clear();
    EXPECT_EQ(eval(0x5200, 0, {1}, texts), 0);
    EXPECT_EQ(ecu().RunState, XCPRS_Error);
    EXPECT_TRUE(problems().empty()) << "information lines";
    Reports.clear();
    EXPECT_EQ(eval(0x5200, 0, {0}, "cut"), 0);
    EXPECT_EQ(problems(), std::vector<std::string>{"0: cut"});
    Reports.clear();
    int len = 0;
    auto m = msg(&len, 0x5200, 0, {0});
    EXPECT_EQ(VK_XCP_ZidMsg_Eval(2, m.get(), len - 2), 0) << "the flag cut";
    EXPECT_EQ(VK_XCP_ZidMsg_Eval(2, m.get(), 10), 0) << "the ECU number cut";
    EXPECT_TRUE(reported("XCP: invalid ECU #-1"));
    auto cmd = msg(&len, 0x1200, 0);
    EXPECT_EQ(VK_XCP_ZidMsg_Eval(2, cmd.get(), len), 0) << "a command without its code";
    EXPECT_TRUE(reported("XCP: invalid ZID message received (Id=0x1200)"));
}

// GUI settings cut short: the fields that arrived take effect, nothing beyond them is read (a
// count read past the end would not match the table and be reported).
TEST_F(XcpZid, SettingsCutShortLeaveTheRest)
{
    oneEcu();
    struct Case {
        std::string Bytes; // AutoRun, number of ECUs, per ECU Active and DAQParameters
        bool Mismatch;     // the number of ECUs arrived and differs from the table's
    };
    const std::vector<Case> cases = {
        {std::string("\0\0\0\0\x02", 5), true},
        {std::string("\0\0\0", 3), false},
        {std::string("\0\0\0\0", 4), false},
        {std::string("\0\0\0\0\x01\x01", 6), false},
    };
    for (const Case &c : cases) {
        Reports.clear();
        LogCatch::forget();
        int len = 0;
        auto m = msg(&len, 0x102, 0, {}, c.Bytes, true);
        ASSERT_EQ(len, 8 + (int)c.Bytes.size());
        EXPECT_EQ(VK_XCP_ZidMsg_Eval(2, m.get(), len), 0);
        m.reset(); // the settings were copied
        InfoSetInt(SimParam, "XCP.AutoRun", -1);
        ASSERT_EQ(VK_XCP_TestRun_Start(nullptr, nullptr), 0);
        EXPECT_EQ(reported("XCP: invalid Number of ECU's (expected 1, got 2)"), c.Mismatch) << c.Bytes.size();
        for (const std::string &t : LogCatch::take(LogKind_Err, false))
            EXPECT_EQ(t.find("invalid Number"), std::string::npos) << "a warning: what the GUI sends ends no run";
        EXPECT_EQ(ecu().DAQParamFName, nullptr) << "no name arrived";
    }
}

// The status goes out once per change of the session or storage state.
TEST_F(XcpZid, StatusPushedOncePerChange)
{
    oneEcu();
    VK_XCP_ZidMsg_Send(0, 0);
    Out.clear();
    VK_XCP_ZidMsg_Send(0, 0);
    EXPECT_TRUE(Out.empty());
    ecu().SessionStatus = XCPSS_Connected;
    VK_XCP_ZidMsg_Send(0, 0);
    VK_XCP_ZidMsg_Send(0, 0);
    ASSERT_EQ(ids(), std::vector<uint32_t>{0x200});
    EXPECT_EQ(Out[0].at(12), (uint32_t)XCPSS_Connected);
    ecu().Storage->State = 3;
    VK_XCP_ZidMsg_Send(0, 0);
    EXPECT_EQ(ids(), (std::vector<uint32_t>{0x200, 0x200}));
}

// Texts of codes: constant ones as they are, the others in the caller's own buffer, so that two
// threads asking at once each read their own.
TEST_F(XcpZid, CodeTextsInTheCallersBuffer)
{
    char buf[32];
    EXPECT_STREQ(VK_XCP_ErrCode2Str(0x2B, buf, sizeof buf), "error #43");
    EXPECT_EQ(VK_XCP_ErrCode2Str(0x2B, buf, sizeof buf), buf);
    EXPECT_STREQ(VK_XCP_ErrCode2Str(0x25, buf, sizeof buf), "access denied, Seed & Key required");
    EXPECT_STREQ(VK_XCP_EvCode2Str(4, buf, sizeof buf), "event #4");
    EXPECT_STREQ(VK_XCP_EvCode2Str(0xFF, buf, sizeof buf), "transport layer specific event");
    EXPECT_STREQ(VK_XCP_ServCode2Str(1, buf, sizeof buf), "text message received from slave");
    EXPECT_STREQ(VK_XCP_ServCode2Str(7, buf, sizeof buf), "error #7");
    std::atomic<int> wrong{0};
    auto ask = [&wrong](int code) {
        char mine[32];
        const std::string want = "error #" + std::to_string(code);
        for (int i = 0; i < 20000; i++)
            if (want != VK_XCP_ErrCode2Str(code, mine, sizeof mine)) wrong++;
    };
    std::thread a(ask, 0x40), b(ask, 0x77);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
}

// A GUI that asks wrong again and again, within the 5 s of the log's warning window (whose
// fourth warning was the error "Too many warnings", which ended the run with SIM_ABORT and cut
// its result file): each request of one kind 4 and 20 times, the log's lines through its own
// path, polled as the cycle polls it. The run goes on (no error, the poll lets it), each request
// is answered, the first of its kind is warned, the rest counted, and the test-run end reports
// the count per kind.
struct RefusalRow {
    const char *Name;
    const char *Kind;    // the kind the count at the end names
    std::string Warning; // the first one's warning
    uint32_t Answer;     // what each is answered with (0: nothing)
    uint32_t Field;      // the answer's field after the ECU number
    int Status;          // the session's state meanwhile
    std::function<int()> Send;
};

class XcpZidRefusals : public XcpZid, public ::testing::WithParamInterface<std::tuple<RefusalRow, int>> {};

int evalCut(uint32_t id, int ecu, int cutTo)
{
    int len = 0;
    auto m = msg(&len, id, ecu);
    return VK_XCP_ZidMsg_Eval(2, m.get(), cutTo < len ? cutTo : len);
}

TEST_P(XcpZidRefusals, AreAnsweredToldOnceAndCountedAndTheRunGoesOn)
{
    const RefusalRow &row = std::get<0>(GetParam());
    const int n = std::get<1>(GetParam());
    oneEcu();
    ASSERT_NE(ecu().Xcp, nullptr);
    ecu().Xcp->MaxCTO = 8;
    ecu().SessionStatus = row.Status;
    refusalsReported();
    Out.clear();
    LogCatch::forget();
    {
        const LogPassed passed;
        TimeGlobal = 1.0;
        for (int i = 0; i < n; i++) {
            ASSERT_EQ(row.Send(), 0) << "taken";
            TimeGlobal += 0.1; // 20 of them within 2 s
            EXPECT_EQ(LogPoll(TimeGlobal), 1) << "the run goes on after request " << i + 1;
        }
        EXPECT_EQ(passed.errors(), 0) << "no error, none of \"Too many warnings\" among them";
        EXPECT_EQ(passed.warnings(), 1) << "the first one warned";
    }
    EXPECT_EQ(problems(), std::vector<std::string>{"0: " + row.Warning});
    EXPECT_EQ(ecu().SessionStatus, row.Status) << "nothing changed";
    if (row.Answer == 0) {
        EXPECT_TRUE(Out.empty());
    } else {
        ASSERT_EQ(ids(), std::vector<uint32_t>((size_t)n, row.Answer)) << "each answered";
        EXPECT_EQ(Out.back().at(12), row.Field);
    }
    LogCatch::forget();
    VK_XCP_TestRun_End();
    EXPECT_TRUE(said("XCP GUI: " + std::to_string(n) + " faults sent by peers were counted"));
    char line[128];
    snprintf(line, sizeof line, "  %8d  %s from the GUI", n, row.Kind);
    EXPECT_TRUE(said(line)) << line;
}

const RefusalRow RefusalRows[] = {
    {"CutBeforeItsId", "message cut before its id", "XCP: invalid ZID message received (Id=0x0)", 0x400, 8,
     XCPSS_Connected, [] { return evalCut(0x4500, 0, 6); }},
    {"CutBeforeItsEcu", "request for no ECU", "XCP: invalid ECU #-1", 0x400, 8, XCPSS_Connected,
     [] { return evalCut(0x4500, 0, 10); }},
    {"ForNoEcu", "request for no ECU", "XCP: invalid ECU #5", 0x400, 8, XCPSS_Connected, [] { return eval(0x4600, 5); }},
    {"CommandWithoutItsCode", "command without its code", "XCP: invalid ZID message received (Id=0x1200)", 0x400, 8,
     XCPSS_Connected, [] { return eval(0x1200, 0); }},
    {"CommandTooLong", "command longer than the ECU takes",
     "XCP: ECU #0: command 0xf5 with 8 parameter bytes refused (at most 7)", 0x1300, 0xF5, XCPSS_Connected,
     [] { return eval(0x1200, 0, {}, std::string("\xF5\1\2\3\4\5\6\7\x08", 9)); }},
    {"StartNotConnected", "not connected to ECU, connect first", "XCP: ECU #0 - not connected to ECU, connect first",
     0x400, 1, XCPSS_Disconnected, [] { return eval(0x4500, 0); }},
    {"ProgramWhileMeasuring", "busy, stop DAQ first", "XCP: ECU #0 - busy, stop DAQ first", 0x400, 4, XCPSS_Running,
     [] { return eval(0x4400, 0); }},
    {"StartWhileMeasuring", "DAQ already running", "XCP: ECU #0 - DAQ already running", 0x400, 5, XCPSS_Running,
     [] { return eval(0x4500, 0); }},
    {"PauseNotMeasuring", "DAQ not running", "XCP: ECU #0 - DAQ not running", 0x400, 14, XCPSS_Programmed,
     [] { return eval(0x4701, 0); }},
    {"PauseUnderAutoControl", "storage request outside manual control",
     "XCP: ECU #0 - pause of the storage refused: the storage is under auto control (SaveCtrl); only manual control "
     "pauses, resumes and starts a new file",
     0x400, 15, XCPSS_Running, [] { return eval(0x4701, 0); }},
    {"NoRequestId", "message of an id that is no request", "XCP: invalid ZID message received (Id=0x3100)", 0x400, 8,
     XCPSS_Connected, [] { return eval(0x3100, 0); }},
    {"UnknownId", "message of no known id", "Unknown XCP Zid message (Id=0x9999)", 0x400, 8, XCPSS_Connected,
     [] { return eval(0x9999, 0); }},
    // no request: the GUI's own warning about the ECU, the first warned, the others kept as
    // information lines
    {"GuiWarning", "warning reported by the GUI", "the GUI's warning", 0, 0, XCPSS_Connected,
     [] { return eval(0x5200, 0, {0}, std::string("the GUI's warning", 18)); }},
};

INSTANTIATE_TEST_SUITE_P(Rows, XcpZidRefusals, ::testing::Combine(::testing::ValuesIn(RefusalRows), ::testing::Values(4, 20)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).Name) + "_" + std::to_string(std::get<1>(info.param));
                         });

} // namespace
