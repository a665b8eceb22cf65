// The example test run CCPDemo end to end, as a new user meets it: a real zidbrokerd on
// loopback, vantorix run with "-io can" and the ZID server on in a copy of the example project,
// the stand-in slave ccpslave a peer of the program's virtual bus 0, and a client of the ZID
// client library as the GUI. The A2L's measurements are quantities with CCP.Time.DAQ; the
// client's first CONNECT, sent before the ECU is on the bus, times out and the program tells
// it the ECU is back in state 0; with the slave started it connects the ECU, asks the DAQ
// sizes, programs list 0 with two ODTs and starts: the counter rises with the ECU's events and
// its mapping holds twice that; twenty requests the program refuses are answered and warned of
// once, the run going on to its end; stop and disconnect end the measurement. Every wait is a
// bounded poll. And the README's command lines as its CCPDemo row writes them, from the top of a
// checkout's layout (the build's programs, the project copy under build/examples): the slave, the
// program, and the shipped client ccpgui in the GUI's part, which checks the figure.
#include "tests/app/DocumentedRun_TestUtil.h"
#include "tests/app/ExampleRun_TestUtil.h"
#include "tests/app/ZidGuiDemo_TestUtil.h"
#include "tests/common/FreePorts_TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

struct tMsg : tGuiMsg {
    tMsg() : tGuiMsg("CCPx") {}
};

class CCPDemoE2E : public ZidGuiDemo {
  protected:
    CCPDemoE2E() : ZidGuiDemo("vtx-ccpdemo", "CCPx", 8) {}

    bool until(const std::function<bool()> &pred, int ms = 10000) { return ZidGuiDemo::until(pred, ms); }
    bool stateIs(int st) const
    {
        const auto *m = last(0x0200);
        return m != nullptr && m->size() >= 16 && guiBe32(m->data() + 12) == st;
    }
    // The state st reported among the answers from the index from on.
    bool stateSince(size_t from, int st) const
    {
        for (size_t k = from; k < Answers.size(); k++)
            if (guiBe32(Answers[k].data() + 4) == 0x0200 && Answers[k].size() >= 16 &&
                guiBe32(Answers[k].data() + 12) == st)
                return true;
        return false;
    }
    // Connects the ECU as a user at the GUI does: a CONNECT the ECU leaves unanswered through its
    // 25 ms and one repetition (a slave not yet on the bus, or kept from its turn on a loaded
    // machine) returns the ECU to state 0, and the GUI asks again. Connected in about 2 s alone;
    // the shuffled sanitizer pass, every core busy with sanitized processes, once took more than
    // 10 s: the bound asks for a connection, not its speed.
    bool connectEcu(int ms, int &attempts)
    {
        for (const double end = ZidGetTime_ms() + ms; ZidGetTime_ms() < end;) {
            const size_t from = Answers.size();
            attempts++;
            send(tMsg().i(0x0001).i(0));
            if (!until([&] { return stateSince(from, 2) || stateSince(from, 0); }, int(end - ZidGetTime_ms())))
                return false;
            if (stateSince(from, 2)) return true;
        }
        return false;
    }
};

TEST_F(CCPDemoE2E, AGuiMeasuresTheEcuOverCcp)
{
    const int port = freePortBlock(4);
    ASSERT_GT(port, 0);
    Prog = spawn({VANTORIX_PATH, "-hostdir", "H", "-io", "can", "-dstore", "CCPDemo"}, (Dir / "stdout").string(), port);

    connectGui("CCP GUI");
    if (HasFatalFailure()) return;

    // the configuration: one ECU, DemoECU at 0x39 with its A2L file
    send(tMsg().i(0x0100));
    ASSERT_TRUE(until([&] { return last(0x0100) != nullptr; })) << diag();
    const auto &cfg = *last(0x0100);
    EXPECT_EQ(guiBe32(cfg.data() + 8), 1);
    EXPECT_EQ(guiBe32(cfg.data() + 12), 0x39);
    EXPECT_STREQ((const char *)cfg.data() + 16, "DemoECU");

    // no ECU on the bus yet: the CONNECT times out and the GUI hears the ECU is back in state 0
    const size_t from = Answers.size();
    send(tMsg().i(0x0001).i(0));
    ASSERT_TRUE(until([&] { return stateSince(from, 0); })) << "no state after an unanswered CONNECT\n" << diag();
    EXPECT_FALSE(stateSince(from, 2));

    Slave = spawn({CCPSLAVE_PATH, "--duration", "60"}, (Dir / "slave").string(), port);
    int attempts = 0;
    ASSERT_TRUE(connectEcu(60000, attempts)) << "not connected in " << attempts << " attempts\n" << diag();
    send(tMsg().i(0x4200).i(0));
    ASSERT_TRUE(until([&] { return last(0x4300) != nullptr; })) << diag();
    EXPECT_EQ(guiBe32(last(0x4300)->data() + 12), 2); // the slave's lists 0 and 1
    tMsg p;
    p.i(0x4400).i(0).s("DemoECU.a2l").i(1).i(0).i(1).i(0).i(2);
    p.i(2).i(0x1000).i(0).i(2).i(0).i(0).i(0x100C).i(0).i(4).i(0).i(3); // Counter, Echo
    p.i(2).i(0x1012).i(0).i(1).i(0).i(5).i(0x1010).i(0).i(2).i(0).i(4); // Status, Sine
    send(p);
    ASSERT_TRUE(until([&] { return last(0x4400) != nullptr; })) << "not programmed\n" << diag();
    send(tMsg().i(0x4500).i(0));
    ASSERT_TRUE(until([&] { return last(0x4500) != nullptr; })) << "not started\n" << diag();

    const char *names[] = {"CCP.M.Counter", "CCP.M.Twice", "CCP.Time.DAQ"};
    ASSERT_EQ(ZidClientSubscribe(C, names, 3, 10, 1, nullptr, 0), 0);
    ASSERT_EQ(ZidClientWaitFor(C, ZidMsg_Confirm, 5000), 1);
    for (int i = 0; i < 3; i++) EXPECT_TRUE(ZidClientFound(C, i)) << names[i];
    std::vector<double> counter;
    for (const double end = ZidGetTime_ms() + 1500; ZidGetTime_ms() < end;) {
        if (ZidClientRecvData(C, 250) != 1) continue;
        const double c = ZidClientValue(C, 0);
        EXPECT_EQ(ZidClientValue(C, 1), 2 * c) << "the mapping in the same cycle";
        if (counter.empty() || c != counter.back()) counter.push_back(c);
    }
    ASSERT_GT(counter.size(), 20u) << "one more every 10 ms of the ECU";
    for (size_t k = 1; k < counter.size(); k++) EXPECT_GT(counter[k], counter[k - 1]) << k;
    EXPECT_GT(ZidClientValue(C, 2), 0) << "CCP.Time.DAQ";

    // Twenty commands of seven parameter bytes, refused: the fourth within 5 s ended the run with
    // "Too many warnings". Each is answered "not sent", the measurement goes on, the run reaches
    // its end, and its log warns of the first and counts them all at the end.
    const size_t before = Answers.size();
    // (SET_S_STATUS, the bytes 1 to 6 and the text's closing zero: seven parameter bytes)
    for (int k = 0; k < 20; k++) send(tMsg().i(0x1200).i(0).s("\x0c\x01\x02\x03\x04\x05\x06"));
    const auto notSent = [&] {
        size_t n = 0;
        for (size_t k = before; k < Answers.size(); k++) n += guiBe32(Answers[k].data() + 4) == 0x1300;
        return n;
    };
    ASSERT_TRUE(until([&] { return notSent() >= 20; })) << notSent() << " answered\n" << diag();
    const double counted = ZidClientValue(C, 0);
    for (const double end = ZidGetTime_ms() + 5000; ZidClientValue(C, 0) <= counted && ZidGetTime_ms() < end;)
        ZidClientRecvData(C, 250);
    EXPECT_GT(ZidClientValue(C, 0), counted) << "measuring after the refusals";

    send(tMsg().i(0x4600).i(0));
    ASSERT_TRUE(until([&] { return last(0x4600) != nullptr; })) << "not stopped\n" << diag();
    send(tMsg().i(0x0007).i(0));
    ASSERT_TRUE(until([&] { return stateIs(0); })) << "not disconnected\n" << diag();

    int status = -1;
    ASSERT_TRUE(waitForExit(Prog, 60000, &status)) << "the run did not end\n" << diag();
    Prog = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << diag();
    std::string log;
    std::error_code ec;
    for (auto &e : std::filesystem::directory_iterator(Project / "SimOutput" / "H" / "Log", ec))
        log += slurpFile(e.path());
    EXPECT_EQ(log.find("Too many warnings"), std::string::npos) << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    const std::string warned = "command 0x0c with 7 parameter bytes refused (at most 6)";
    EXPECT_NE(log.find(warned), std::string::npos) << log;
    EXPECT_EQ(log.find(warned), log.rfind(warned)) << "warned once\n" << log;
    EXPECT_NE(log.find("CCP GUI: 20 faults sent by peers were counted"), std::string::npos) << log;
}

// The row's commands, read from the README's CCPDemo row, as a new user types them at the
// checkout's top (the ZID broker and the virtual bus on ports of the test's own): ccpgui sees the
// counter rise by one per event with Twice twice it, the program ends by itself, and its log
// holds no error and no warning; the slave goes on after the run, waiting for the next one, until
// Ctrl-C ends it.
TEST_F(CCPDemoE2E, TheDocumentedCommandsMeasure)
{
    // the documented run lasts 10 s of real time, in which the client must connect, program,
    // measure and disconnect: the sanitizer build's program is too slow for that
    SKIP_LONG_RUN_UNDER_SANITIZERS();
    namespace fs = std::filesystem;
    const fs::path top = Dir / "checkout";
    fs::create_directories(top / "build" / "linux64");
    fs::create_directories(top / "build" / "examples");
    fs::create_directory_symlink(fs::path(VANTORIX_PATH).parent_path(), top / "build" / "linux64" / "bin");
    fs::rename(Project, top / "build" / "examples" / "Project"); // the copy as scripts/run.sh lays it
    Project = top / "build" / "examples" / "Project";
    const std::string slaveCmd = readmeCommand("CCPDemo", "build/linux64/bin/ccpslave");
    const std::string progCmd = readmeCommand("CCPDemo", "(cd build/examples/Project && ");
    const std::string guiCmd = readmeCommand("CCPDemo", "build/linux64/bin/ccpgui");
    ASSERT_FALSE(slaveCmd.empty() || progCmd.empty() || guiCmd.empty())
        << "the README's CCPDemo row gives the slave's, the program's and the GUI's command";
    const int port = freePortBlock(4);
    ASSERT_GT(port, 0);
    const std::vector<std::pair<std::string, std::string>> env = {{"VK_HOME", Dir.string()},
                                                                  {"VK_vBUS_PORT", std::to_string(port)}};
    // The slave and the GUI by their words (the slave so gets the Ctrl-C itself), the program's
    // line by a shell.
    Slave = loopproc::spawn(shellWords(slaveCmd), Dir / "slave", top, env);
    Prog = loopproc::spawn({"/bin/sh", "-c", progCmd}, Dir / "stdout", top, env);
    const pid_t gui = loopproc::spawn(shellWords(guiCmd), Dir / "gui", top, env);
    int guiStatus = -1, progStatus = -1;
    bool guiDone = false, progDone = false;
    for (const double end = ZidGetTime_ms() + 60000; (!guiDone || !progDone) && ZidGetTime_ms() < end;) {
        if (!guiDone) guiDone = waitpid(gui, &guiStatus, WNOHANG) == gui;
        if (!progDone) progDone = waitpid(Prog, &progStatus, WNOHANG) == Prog;
        usleep(20000);
    }
    if (!guiDone) kill(gui, SIGKILL), waitpid(gui, nullptr, 0);
    const std::string out = slurpFile(Dir / "gui");
    ASSERT_TRUE(guiDone && progDone) << out << diag();
    Prog = 0;
    EXPECT_TRUE(WIFEXITED(guiStatus) && WEXITSTATUS(guiStatus) == 0) << out << diag();
    EXPECT_NE(out.find("ccpgui: measuring"), std::string::npos) << out;
    EXPECT_NE(out.find("Twice twice the counter in every sample: yes"), std::string::npos) << out;
    EXPECT_NE(out.find("ccpgui: disconnected"), std::string::npos) << out;
    EXPECT_TRUE(WIFEXITED(progStatus) && WEXITSTATUS(progStatus) == 0) << diag();
    std::string log;
    std::error_code ec;
    for (auto &e : fs::directory_iterator(Project / "SimOutput", ec))
        for (auto &f : fs::recursive_directory_iterator(e.path(), ec))
            if (f.path().extension() == ".log") log += slurpFile(f.path());
    ASSERT_FALSE(log.empty()) << diag();
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    EXPECT_EQ(log.find("WARNING"), std::string::npos) << log;

    // The run is over: the slave waits for the bus of the next one, and Ctrl-C ends it.
    const std::string waiting = "ccpslave: the virtual bus closed; waiting for it again";
    for (const double end = ZidGetTime_ms() + 10000;
         slurpFile(Dir / "slave").find(waiting) == std::string::npos && ZidGetTime_ms() < end;)
        usleep(20000);
    ASSERT_NE(slurpFile(Dir / "slave").find(waiting), std::string::npos) << diag();
    int slaveStatus = -1;
    ASSERT_EQ(waitpid(Slave, &slaveStatus, WNOHANG), 0) << "the slave ended with the run\n" << diag();
    kill(Slave, SIGINT);
    ASSERT_TRUE(waitForExit(Slave, 5000, &slaveStatus)) << "Ctrl-C does not end the slave\n" << diag();
    Slave = 0;
    EXPECT_TRUE(WIFEXITED(slaveStatus) && WEXITSTATUS(slaveStatus) == 0) << diag();
    EXPECT_NE(slurpFile(Dir / "slave").find("ccpslave: ended"), std::string::npos) << diag();
    // One session for the one run: the bus taken once and closed once (a connection the ending
    // program's port still took, and reset, is none).
    const std::string said = slurpFile(Dir / "slave");
    auto count = [&said](const std::string &line) {
        int n = 0;
        for (size_t at = said.find(line); at != std::string::npos; at = said.find(line, at + 1)) n++;
        return n;
    };
    EXPECT_EQ(count("ccpslave: a peer of the virtual bus"), 1) << said;
    EXPECT_EQ(count(waiting), 1) << said;
}

} // namespace
