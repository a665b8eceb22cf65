// Tests of the CCP master's GUI requests in sequence: a request without a command is refused to
// the GUI and the ECU goes on answering the requests after it (each answer reaches its request,
// each request ends within its time-out), and refused requests never end the run: warned once
// per kind outside the log's warning limit, each answered, counted and reported at the end.
#include "tests/cosim/ccp/VK_CCP_TestUtil.h"

#include <functional>

namespace {

class VKCCPGui : public CcpFixture {
  protected:
    void SetUp() override
    {
        CcpFixture::SetUp();
        usepath(CcpDirect);
    }
    // A fresh master and slave, the ECU connected.
    void connected()
    {
        VK_CCP_Cleanup();
        VK_CCP_Init_First(sendDirect);
        S = CcpSlave();
        S.MsbFirst = false;
        S.Send = [](const tCAN_Msg &m) { VK_CCP_Dispatch_CAN_Msg(&m); };
        ASSERT_EQ(start(), 0);
        gui(0x0001);
        cycle(3);
        ASSERT_EQ(ecu().State, CCPState_Connected);
    }
    // Cycles until a message of the code came to the GUI, at most n: the cycles it took, -1 none.
    int cyclesUntil(int code, int n)
    {
        for (int k = 0; k <= n; k++) {
            if (!sent(code).empty()) return k;
            cycle();
        }
        return -1;
    }
};

// A pass-through command without its command byte, or with the code 0x00, used to go out: the
// slave answered it with an error (0x30) that reached no request, and from then on no result of
// the ECU was handed out, the DAQ sizes stayed asked for ever, also after a new connect. Refused
// to the GUI now ("not sent", command 0), nothing on the bus; the requests after it are answered.
TEST_F(VKCCPGui, ARequestWithoutACommandIsRefusedAndTheNextOnesAreAnswered)
{
    struct Row {
        const char *What;
        tMsg M;
        const char *Warning;
    };
    const Row rows[] = {
        {"no command byte", msg(0x1200).i(0), "0: CCP: ECU 0: command request without a command code refused"},
        {"the command 0x00", msg(0x1200).i(0).b(0x00),
         "0: CCP: ECU 0: command 0x00 refused (no CCP command has that code)"},
        {"the command 0x00 with parameters", msg(0x1200).i(0).b(0x00).b(0x39).b(0x00),
         "0: CCP: ECU 0: command 0x00 refused (no CCP command has that code)"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.What);
        ASSERT_NO_FATAL_FAILURE(connected());
        Gui.clear();
        Reports.clear();
        S.Cros.clear();
        const int errors = Log_nError.load();
        EXPECT_EQ(eval(r.M), 0);
        cycle(3);
        EXPECT_TRUE(S.Cros.empty()) << "nothing sent";
        const auto notSent = sent(CCPGui_CmdNotSent);
        EXPECT_EQ(notSent.size(), 1u) << "refused to the GUI";
        EXPECT_TRUE(!notSent.empty() && intAt(notSent[0], 12) == 0) << "the command named";
        EXPECT_EQ(Reports, std::vector<std::string>{r.Warning});
        EXPECT_EQ(Log_nError.load(), errors);

        // the DAQ sizes are asked and answered
        gui(0x4200);
        EXPECT_GE(cyclesUntil(0x4300, 10), 0) << "DAQ sizes answered";
        EXPECT_EQ(ecu().State, CCPState_SizesKnown);
        EXPECT_EQ(ecu().nDaqList, 2);

        // an error answer reaches its request
        eval(msg(0x1200).i(0).b(0x55)); // unknown to the slave: 0x30
        EXPECT_GE(cyclesUntil(CCPGui_CmdError, 3), 0);
        const auto error = sent(CCPGui_CmdError);
        EXPECT_TRUE(!error.empty() && intAt(error[0], 12) == 0x55 && intAt(error[0], 20) == 0x30);

        // a request the slave never answers ends within its time-out: 25 ms, once repeated
        gui(0x0001);
        cycle(3);
        EXPECT_EQ(ecu().State, CCPState_Connected);
        S.Silent[0x0F] = 1000;
        eval(msg(0x1200).i(0).b(0x0F).b(0x04)); // SHORT_UP
        const int took = cyclesUntil(CCPGui_CmdTimedOut, 200);
        EXPECT_GE(took, 0) << "never ended";
        EXPECT_LE(took, 2 * 26 + 2) << "twice the command's time-out of 25 ms";
        EXPECT_EQ(sent(CCPGui_CmdRepeated).size(), 1u);
    }
}

// Refused requests met the log's warning limit (three in 5 s): the fourth command of seven
// parameter bytes ended the run with "Too many warnings". Each kind is now warned once, outside
// the limit, every request is answered, and the test-run end reports the count by kind. The
// log's lines go through its own path here, its window polled at the simulated time as the
// program polls it.
TEST_F(VKCCPGui, RefusedRequestsNeverEndTheRun)
{
    const tMsg seven = msg(0x1200).i(0).b(0x0C).b(1).b(2).b(3).b(4).b(5).b(6).b(7);
    struct Kind {
        std::function<tMsg()> M; // (the ECU's A2L named as the master knows it)
        int Answer;              // the code the GUI is answered with
        const char *Line;        // the kind's line of the count at the end
    };
    const Kind kSeven{[&] { return seven; }, CCPGui_CmdNotSent, "command of more than six parameter bytes"};
    const Kind kNoCode{[] { return msg(0x1200).i(0); }, CCPGui_CmdNotSent, "command without a code"};
    const Kind kEcu{[] { return msg(0x4500).i(7); }, 0x0400, "request for an ECU of no number"};
    const Kind kCut{[] { return msg(0x4400).i(0).s(ecu().A2lFName).i(1).i(0); }, 0x0200,
                    "cut DAQ programming message"};
    struct Row {
        const char *What;
        int n;
        std::vector<Kind> Kinds; // the requests go through them in turn
    };
    const Row rows[] = {
        {"four commands of seven parameter bytes", 4, {kSeven}},
        {"twenty requests of four kinds", 20, {kSeven, kNoCode, kEcu, kCut}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.What);
        ASSERT_NO_FATAL_FAILURE(connected());
        gui(0x4200);
        cycle(10);
        ASSERT_EQ(ecu().State, CCPState_SizesKnown);
        static std::vector<std::string> Passed; // the log's warnings and errors, let through
        Passed.clear();
        int (*const hook0)(int, const char *, int) = LogOutputHook;
        LogOutputHook = [](int, const char *text, int kind) {
            if (kind != LogKind_Info) Passed.push_back(text != nullptr ? text : "");
            LogCatch::hook(0, text, kind);
            return 0;
        };
        LogReset();
        const int errors = Log_nError.load(), warnings = Log_nWarn.load();
        double t = 1;
        std::vector<int> answered;
        for (int k = 0; k < r.n; k++) {
            const Kind &x = r.Kinds[(size_t)k % r.Kinds.size()];
            Gui.clear();
            eval(x.M());
            answered.push_back((int)sent(x.Answer).size());
            cycle();
            t += 0.1; // all within 5 s of the log's window
            EXPECT_EQ(LogPoll(t), 1) << "the run ended at request " << k + 1;
        }
        EXPECT_EQ(Log_nError.load(), errors) << "no error, none of \"Too many warnings\"";
        EXPECT_EQ(Log_nWarn.load() - warnings, (int)r.Kinds.size()) << "the first of each kind";
        EXPECT_EQ(Passed.size(), r.Kinds.size());
        EXPECT_EQ(answered, std::vector<int>((size_t)r.n, 1)) << "each one answered";
        // the ECU still takes the GUI's requests
        Gui.clear();
        eval(msg(0x1200).i(0).b(CCP_Cmd_GetDaqSize).b(1)); // the size of list 1
        cycle(3);
        const auto ack = sent(CCPGui_CmdAck);
        EXPECT_EQ(ack.size(), 1u);
        EXPECT_TRUE(!ack.empty() && ack[0].at(24) == 2) << "two ODTs";
        LogCatch::forget();
        VK_CCP_TestRun_End();
        LogOutputHook = hook0;
        Log_nWarn.store(warnings);
        const std::vector<std::string> atEnd = LogCatch::texts();
        EXPECT_TRUE(!atEnd.empty() &&
                    atEnd[0].find("CCP GUI: " + std::to_string(r.n) + " faults sent by peers were counted") !=
                        std::string::npos)
            << (atEnd.empty() ? "no count at the end" : atEnd[0]);
        EXPECT_EQ(atEnd.size(), 1 + r.Kinds.size()) << "a line per kind";
        for (const Kind &x : r.Kinds) {
            const int each = r.n / (int)r.Kinds.size();
            const std::string line = std::to_string(each) + "  " + x.Line + " from the GUI on ZID channel 2";
            bool found = false;
            for (const std::string &l : atEnd) found = found || l.find(line) != std::string::npos;
            EXPECT_TRUE(found) << line;
        }
        // the next run warns the first of each kind again
        Reports.clear();
        eval(seven);
        EXPECT_EQ(Reports.size(), 1u);
    }
}

} // namespace
