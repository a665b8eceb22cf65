// The bus example runs as the README's table and docs/cosim.md write them, word for word: the
// program as scripts/run.sh starts it (-nozid -dstore in a copy of the project with the build's
// driver libraries as lib), the documented peer command line split as a shell splits it and run
// from the checkout's top, on ports of the test's own (the documented 4321 replaced, the only
// word changed). Each row: the documented figure, what the peer prints at its end, and a clean
// log: no error, no warning (but a late cycle of the -rt runs on a loaded machine, and the two
// warnings RestBusSecOC's command causes on purpose), nothing about vcan0 but one line of
// information on a machine without it.
#include "tests/app/ExampleRun_TestUtil.h"
#include "tests/app/RealTime_TestUtil.h"
#include "tests/app/VBusPeerReport_TestUtil.h"
#include "tests/common/FreePorts_TestUtil.h"
#include "tests/common/LoopProc_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <net/if.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The documented peer commands, as the docs give them (each checked to stand there).
const char *const CANPeerCmd = "tests/cosim/vbus/vbus_peer.py --port 4321 --count 3000 --report -";
const char *const RestBusPeerCmd =
    "tests/cosim/vbus/vbus_peer.py --dbc Data/Config/ExampleBus.dbc --check-e2e-p1 0x123:0x123:3 --id 0x200 "
    "--signals Pressure=30 --sign-e2e-p1 0x200 --period-ms 10 --count 100";
const char *const RestBusSecOCCmd =
    "tests/cosim/vbus/vbus_peer.py --secoc-key 2b7e151628aed2a6abf7158809cf4f3c --check-secoc 0x120:0x1234:2 "
    "--id 0x200 --secure-brake 0x2345 --forge-at 100 --replay-at 115 --bad-link-at 130 --period-ms 10 "
    "--count 150";

std::string source(const char *rel)
{
    return slurpFile(fs::path(VTX_SOURCE_DIR) / rel);
}

std::vector<std::string> words(const std::string &cmd)
{
    std::istringstream in(cmd);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

bool vcan0Here()
{
    const int s = socket(PF_CAN, SOCK_RAW, 1 /* CAN_RAW */);
    if (s < 0) return false;
    close(s);
    return if_nametoindex("vcan0") != 0;
}

// The error and warning lines of a log, but the late cycles a real-time run on a loaded machine
// may report (not the program's fault, and the documented runs keep running through them).
std::vector<std::string> problems(const std::string &log)
{
    std::vector<std::string> out;
    std::istringstream in(log);
    for (std::string l; std::getline(in, l);) {
        if (l.find("cycle too long") != std::string::npos) continue;
        if (l.find("ERROR") != std::string::npos || l.find("WARNING") != std::string::npos ||
            l.find("rror:") != std::string::npos)
            out.push_back(l);
    }
    return out;
}

struct tRowRun {
    fs::path Dir, Project;
    std::string Log, Stdout, PeerOut;
    ErgResult Erg;
};

// One documented row: the program with args (the test run last), and, when peerCmd is given,
// the peer started from the checkout's top once the program listens. Fills run or fails.
void runRow(const char *prefix, std::vector<std::string> args, const char *peerCmd, tRowRun *run)
{
    run->Dir = copyExampleProject(prefix);
    ASSERT_FALSE(run->Dir.empty());
    run->Project = run->Dir / "Project";
    const int port = freePortBlock(4);
    ASSERT_GT(port, 0);
    // A loaded machine's late cycles are warned about, not the end of a real-time run.
    args = withLenientCycles(args);
    args.insert(args.begin(), "-dstore");
    const pid_t prog = startVantorixIn(run->Dir, run->Project, args, "H", {{"VK_vBUS_PORT", std::to_string(port)}});
    ASSERT_GT(prog, 0);
    pid_t peer = -1;
    if (peerCmd != nullptr) {
        ASSERT_TRUE(loopproc::listening(port, 30000 * ChildCpuFactor)) << "the program does not listen";
        std::vector<std::string> w = words(peerCmd);
        bool ported = false;
        for (size_t i = 0; i + 1 < w.size(); ++i)
            if (w[i] == "--port") w[i + 1] = std::to_string(port), ported = true;
        if (!ported) w.insert(w.end(), {"--port", std::to_string(port)});
        w[0] = (fs::path(VTX_SOURCE_DIR) / w[0]).string(); // the script itself, run as a program
        peer = loopproc::spawn(w, run->Dir / "peer.out", VTX_SOURCE_DIR);
    }
    int status = -1;
    ASSERT_TRUE(waitForExit(prog, 120000 * ChildCpuFactor, &status));
    run->Log = exampleRunLog(run->Dir, run->Project);
    run->Stdout = slurpFile(run->Dir / "stdout");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << run->Log;
    if (peer > 0) {
        int peerStatus = -1;
        const bool ended = waitForExit(peer, 30000, &peerStatus);
        if (!ended) kill(peer, SIGKILL), waitpid(peer, &peerStatus, 0);
        run->PeerOut = slurpFile(run->Dir / "peer.out");
        ASSERT_TRUE(ended) << "the peer ends with the run: " << run->PeerOut;
        ASSERT_TRUE(WIFEXITED(peerStatus) && WEXITSTATUS(peerStatus) == 0) << run->PeerOut;
    }
    const auto ergs = resultFiles(run->Project / "SimOutput" / "H");
    ASSERT_EQ(ergs.size(), 1u);
    run->Erg = readErg(ergs[0]);
}

// Nothing about vcan0 but, on a machine without it, the one line of information.
void vcan0Quiet(const tRowRun &run)
{
    const std::string all = run.Log + run.Stdout;
    EXPECT_EQ(all.find("cannot open a raw CAN socket"), std::string::npos) << all;
    EXPECT_EQ(all.find("cannot bind"), std::string::npos) << all;
    // A line of information of the log, not of the terminal.
    const std::string info = "CANIf_vcan0: no CAN device 'vcan0' on this machine (";
    size_t n = 0;
    for (size_t at = run.Log.find(info); at != std::string::npos; at = run.Log.find(info, at + 1)) ++n;
    EXPECT_EQ(n, vcan0Here() ? 0u : 1u) << run.Log;
    EXPECT_EQ(run.Stdout.find(info), std::string::npos) << run.Stdout;
}

// The peer's closing line about one identifier.
std::string peerLine(const std::string &out, const std::string &id)
{
    const size_t at = out.find("\n" + id + ": ");
    if (at == std::string::npos) return "";
    return out.substr(at + 1, out.find('\n', at + 1) - at - 1);
}

double sum(const std::vector<double> &v, size_t from, size_t to)
{
    double s = 0;
    for (size_t i = from; i < to && i < v.size(); ++i) s += v[i];
    return s;
}

TEST(BusExamplesAsDocumented, CANPeer)
{
    if (!peerModules()) GTEST_SKIP() << "python3-can, canmatrix or crccheck is not installed (scripts/deps.sh)";
    ASSERT_NE(source("docs/cosim.md").find(std::string("`") + CANPeerCmd + "`"), std::string::npos);
    ASSERT_NE(source("README.md").find(CANPeerCmd), std::string::npos);
    tRowRun run;
    runRow("vtx-doc-canpeer", {"-io", "can", "-rt", "CANPeer"}, CANPeerCmd, &run);
    if (HasFatalFailure()) return;
    EXPECT_EQ(problems(run.Log), std::vector<std::string>{}) << run.Log;
    vcan0Quiet(run);
    // The figure: 0.027 % for each 8-byte frame of the last 1000 cycles.
    const std::vector<double> &rx = run.Erg["CANIf.CAN_A.Rx"], &load = run.Erg["CANIf.CAN_A.Busload"];
    ASSERT_GT(rx.size(), 3000u);
    for (size_t k = 999; k < rx.size(); ++k)
        ASSERT_NEAR(load[k], 0.027 * sum(rx, k - 999, k + 1), 1e-9) << "record " << k;
    EXPECT_GT(sum(rx, 0, rx.size()), 100);
    // The peer prints its report: what it sent, and the heartbeat 0x321 it received.
    const std::string out = run.PeerOut;
    EXPECT_NE(out.find("\"sent\": "), std::string::npos) << out;
    EXPECT_GT(numbers(section(out, "0x321"), "count").at(0), 10) << out;
    if (!HasFailure()) fs::remove_all(run.Dir);
}

TEST(BusExamplesAsDocumented, RestBus)
{
    ASSERT_NE(source("docs/cosim.md").find("`scripts/run.sh -io can RestBus`"), std::string::npos);
    tRowRun run;
    runRow("vtx-doc-restbus", {"-io", "can", "RestBus"}, nullptr, &run);
    if (HasFatalFailure()) return;
    EXPECT_EQ(problems(run.Log), std::vector<std::string>{}) << run.Log;
    vcan0Quiet(run);
    const std::vector<double> &state = run.Erg["CAN.0.State"], &temp = run.Erg["CAN.0.Eng.P1.Temp"],
                              &speed = run.Erg["CAN.0.Eng.P1.Speed"], &carV = run.Erg["Car.v"],
                              &alive = run.Erg["CAN.0.Eng.P1.Alive"];
    ASSERT_GE(state.size(), 900u);
    EXPECT_EQ(std::set<double>(state.begin(), state.end()), std::set<double>{2});
    EXPECT_EQ(std::set<double>(temp.begin(), temp.end()), std::set<double>{25}) << "raw 130 x 0.5 - 40";
    EXPECT_EQ(std::set<double>(alive.begin(), alive.end()).size(), 15u) << "the counter 0 to 14";
    // The speed of the last record: Car.v x 3.6 of one of the ten cycles before (one mapping in
    // 10 ms).
    bool found = false;
    for (size_t j = carV.size() - 10; j < carV.size(); ++j) found = found || std::fabs(speed.back() - carV[j] * 3.6) < 1e-9;
    EXPECT_TRUE(found) << speed.back();
    EXPECT_TRUE(fs::exists(run.Project / "Data" / "Config" / "ExampleBus.dbc.varinfo"));
    if (!HasFailure()) fs::remove_all(run.Dir);
}

TEST(BusExamplesAsDocumented, RestBusPeer)
{
    if (!peerModules()) GTEST_SKIP() << "python3-can, canmatrix or crccheck is not installed (scripts/deps.sh)";
    ASSERT_NE(source("docs/cosim.md").find(std::string("`") + RestBusPeerCmd + "`"), std::string::npos);
    ASSERT_NE(source("README.md").find(RestBusPeerCmd), std::string::npos);
    tRowRun run;
    runRow("vtx-doc-restbuspeer", {"-io", "can", "-rt", "RestBusPeer"}, RestBusPeerCmd, &run);
    if (HasFatalFailure()) return;
    EXPECT_EQ(problems(run.Log), std::vector<std::string>{}) << run.Log;
    vcan0Quiet(run);
    // What the peer prints: Engine every 10 ms, every CRC right, the counter 0 to 14 in step.
    const std::string eng = peerLine(run.PeerOut, "0x123");
    EXPECT_NE(eng.find(", DLC 8; profile-1 CRC right "), std::string::npos) << run.PeerOut;
    EXPECT_NE(eng.find(", wrong 0; counter 0 to 14, each one up; last decoded "), std::string::npos) << run.PeerOut;
    const int frames = std::atoi(eng.c_str() + 7);
    EXPECT_GE(frames, 100) << eng;
    EXPECT_NE(eng.find("CRC right " + std::to_string(frames) + ","), std::string::npos) << eng;
    EXPECT_NE(run.PeerOut.find("sent 100 frames"), std::string::npos) << run.PeerOut;
    // Its Brake gives the pressure to UserOut_00.
    const std::vector<double> &user = run.Erg["UserOut_00"];
    ASSERT_FALSE(user.empty());
    EXPECT_NEAR(user.back(), 30.0, 1e-9);
    if (!HasFailure()) fs::remove_all(run.Dir);
}

TEST(BusExamplesAsDocumented, RestBusSecOC)
{
    if (std::system("/usr/bin/python3 -c 'import can, cryptography' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-can or python3-cryptography is not installed (scripts/deps.sh)";
    ASSERT_NE(source("docs/cosim.md").find(std::string("`") + RestBusSecOCCmd + "`"), std::string::npos);
    ASSERT_NE(source("README.md").find(RestBusSecOCCmd), std::string::npos);
    tRowRun run;
    runRow("vtx-doc-restbussecoc", {"-io", "can", "-rt", "RestBusSecOC"}, RestBusSecOCCmd, &run);
    if (HasFatalFailure()) return;
    vcan0Quiet(run);
    // The run's only warning: the forged frame's, at a simulation time within the run's 3 s (not
    // the host's clock); the replayed one's failure only counted, both listed at the run's end.
    const std::vector<std::string> p = problems(run.Log);
    ASSERT_EQ(p.size(), 1u) << run.Log;
    const std::string w = "SecOC: PDU 'BrkSec' - Verification failed (Time = ";
    const size_t at = p[0].find(w);
    ASSERT_NE(at, std::string::npos) << p[0];
    const double t = std::atof(p[0].c_str() + at + w.size());
    EXPECT_GE(t, 0) << p[0];
    EXPECT_LE(t, 3.0) << p[0];
    EXPECT_NE(run.Log.find("RBS 0: 2 faults sent by peers were counted"), std::string::npos) << run.Log;
    EXPECT_NE(run.Log.find("         2  MAC verification failed from SecOC-PDU 'BrkSec'"), std::string::npos)
        << run.Log;
    // What the peer prints: every EngSec verified, its freshness one above the last.
    const std::string eng = peerLine(run.PeerOut, "0x120");
    EXPECT_NE(eng.find(", DLC 8; MAC right "), std::string::npos) << run.PeerOut;
    EXPECT_NE(eng.find(", wrong 0; freshness each one above the last"), std::string::npos) << run.PeerOut;
    EXPECT_GE(std::atoi(eng.c_str() + 7), 100) << eng;
    // BrkSec reaches UserOut_00; the spoilt frames' 60 bar never does.
    const std::vector<double> &user = run.Erg["UserOut_00"];
    ASSERT_FALSE(user.empty());
    EXPECT_NEAR(user.back(), 30.0 + 0.1 * 149, 0.05);
    for (double u : user) ASSERT_LT(u, 59.0);
    // The result file holds the count the row names: the forged and the replayed frame.
    const std::vector<double> &failed = run.Erg["CAN.0.SecOCFailures"];
    ASSERT_FALSE(failed.empty()) << "CAN.0.SecOCFailures stored";
    EXPECT_EQ(failed.back(), 2);
    if (!HasFailure()) fs::remove_all(run.Dir);
}

} // namespace
