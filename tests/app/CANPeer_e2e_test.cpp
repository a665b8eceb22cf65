// The CAN interfaces end to end, as a user runs them: "vantorix -io can -rt CANPeer" in a copy of
// the example project with the peer script tests/cosim/vbus/vbus_peer.py on its virtual bus 0 sending
// one 8-byte standard frame 0x100 per millisecond, a second peer script listening, and a second
// program connected to the first as one of its peers. The first program's log prints each
// interface's configuration; its CANIf.CAN_A.Busload is 135 bits / 500 kbit/s = 0.027 % for
// each frame of the last 1000 cycles (27 % at one frame per 1 ms cycle); its heartbeat reaches
// both peers and the second program, the second program's heartbeat reaches the peers, the
// first peer's frames the second peer. Where the kernel offers CAN sockets and a device vcan0,
// the interface vcan0 of the example runs on it, driven by can-utils and python-can.
#include "tests/app/ExampleRun_TestUtil.h"
#include "tests/app/RealTime_TestUtil.h"
#include "tests/common/FreePorts_TestUtil.h"
#include "tests/common/LoopProc_TestUtil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <net/if.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using loopproc::listening;
using loopproc::spawn;

namespace fs = std::filesystem;

bool pythonCan()
{
    return system("/usr/bin/python3 -c 'import can' 2>/dev/null") == 0;
}

// Waits until something listens on the port (at most ms).

int waitAll(std::vector<pid_t> pids, int ms)
{
    int worst = 0;
    for (pid_t p : pids) {
        int status = 0;
        if (!waitForExit(p, ms, &status)) {
            kill(p, SIGKILL);
            waitpid(p, &status, 0);
            worst = -1;
        } else if (worst == 0 && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
            worst = status;
        }
    }
    return worst;
}

// The count of frames of one identifier in a peer's report ("0x100": {"count": N, ...).
long reportCount(const std::string &json, const std::string &id)
{
    const size_t at = json.find("\"" + id + "\"");
    if (at == std::string::npos) return 0;
    const size_t c = json.find("\"count\": ", at);
    return c == std::string::npos ? 0 : std::stol(json.substr(c + 9));
}

double sum(const std::vector<double> &v, size_t from = 0, size_t to = SIZE_MAX)
{
    double s = 0;
    for (size_t i = from; i < v.size() && i < to; ++i) s += v[i];
    return s;
}

TEST(CANPeerRun, APeersFramesMakeTheBusLoadAndFramesReachPeersAndASecondProgram)
{
    if (!pythonCan()) GTEST_SKIP() << "python3-can is not installed (scripts/deps.sh installs it)";
    const fs::path dir = copyExampleProject("vtx-canpeer");
    ASSERT_FALSE(dir.empty());
    const fs::path project = dir / "Project";
    const int p1 = freePortBlock(4);
    int p2 = freePortBlock(4);
    while (p2 == p1) p2 = freePortBlock(4);
    ASSERT_GT(p1, 0);
    ASSERT_GT(p2, 0);
    fs::create_directories(dir / "one");
    fs::create_directories(dir / "two");

    // Paced at the wall clock on a shared machine (and under the sanitizers, ten times slower): a
    // late cycle is a warning here, not the end of the run.
    const std::vector<std::string> lenient = lenientCycleOptions();
    std::vector<std::string> args1 = {"-dstore", "-io", "can", "-rt"};
    args1.insert(args1.end(), lenient.begin(), lenient.end());
    args1.push_back("CANPeer");
    const pid_t one = startVantorixIn(dir / "one", project, args1, "One",
                                      {{"VK_vBUS_PORT", std::to_string(p1)}});
    ASSERT_GT(one, 0);
    ASSERT_TRUE(listening(p1, 30000 * ChildCpuFactor)) << "the first program does not listen";
    const std::string py = "/usr/bin/python3";
    const pid_t peer1 = spawn({py, VBUS_PEER_PY, "--port", std::to_string(p1), "--count", "4000",
                               "--duration", "8", "--report", (dir / "peer1.json").string()},
                              dir / "peer1.out");
    const pid_t peer2 = spawn({py, VBUS_PEER_PY, "--port", std::to_string(p1), "--duration", "8",
                               "--report", (dir / "peer2.json").string()},
                              dir / "peer2.out");
    std::vector<std::string> args2 = {"-dstore", "-io", "can", "-rt", "-kv", "IO.vBUS.0.Connect",
                                      "127.0.0.1 " + std::to_string(p1), "-kv", "IO.CAN.Heartbeat",
                                      "CAN_A 0x322 100"};
    args2.insert(args2.end(), lenient.begin(), lenient.end());
    args2.push_back("CANPeer");
    const pid_t two = startVantorixIn(dir / "two", project, args2, "Two",
                                      {{"VK_vBUS_PORT", std::to_string(p2)}});
    ASSERT_GT(two, 0);
    EXPECT_EQ(waitAll({one, two}, 120000 * ChildCpuFactor), 0)
        << exampleRunLog(dir / "one", project, "One") << exampleRunLog(dir / "two", project, "Two");
    EXPECT_EQ(waitAll({peer1, peer2}, 20000), 0) << slurpFile(dir / "peer1.out");

    // The first program: its configuration print, and the bus load of what the peer sent.
    const std::string log1 = exampleRunLog(dir / "one", project, "One");
    EXPECT_NE(log1.find("CANIf 0 (CAN_A) configuration\n  Module = vCAN, Slot = 0, Channel = 0\n"),
              std::string::npos) << log1;
    EXPECT_NE(log1.find("    ID = 256, NumIds = 16, Matchcode = 0x05\n"), std::string::npos);
    EXPECT_EQ(log1.find("ERROR"), std::string::npos) << log1;
    const auto ergs = resultFiles(project / "SimOutput" / "One");
    ASSERT_EQ(ergs.size(), 1u);
    const ErgResult r = readErg(ergs[0]);
    const std::vector<double> &rx = r["CANIf.CAN_A.Rx"], &load = r["CANIf.CAN_A.Busload"];
    ASSERT_GT(rx.size(), 3000u);
    ASSERT_EQ(load.size(), rx.size());
    // Each stored cycle: 0.027 % for each frame of the last 1000 cycles.
    for (size_t k = 999; k < rx.size(); ++k)
        ASSERT_NEAR(load[k], 0.027 * sum(rx, k - 999, k + 1), 1e-9) << "record " << k;
    // Every frame the program counts is one the peer sent (the peer's pace at the wall clock is
    // not asserted: on a loaded machine the peer and the program fall behind and catch up in
    // bursts, which moves frames between cycles, not their number; how much of its stream the
    // peer gets out within the program's 4 s depends on the load too, hence the low bounds of
    // the counts below: a stream that passes, not one frame that slipped through).
    const std::string r1 = slurpFile(dir / "peer1.json"), r2 = slurpFile(dir / "peer2.json");
    const size_t sentAt = r1.find("\"sent\": ");
    ASSERT_NE(sentAt, std::string::npos) << r1;
    const long sent = std::stol(r1.substr(sentAt + 8)); // behind the 8 characters of "sent": 
    const double frames = sum(rx);
    EXPECT_GT(frames, 100);
    EXPECT_LE(frames, sent);

    // The first program's heartbeat 0x321 reached both peers, the second program's 0x322
    // (through the first) too, and the first peer's frames the second peer.
    EXPECT_GT(reportCount(r1, "0x321"), 10) << r1;
    EXPECT_GT(reportCount(r2, "0x321"), 10) << r2;
    EXPECT_GT(reportCount(r1, "0x322"), 5) << r1;
    EXPECT_GT(reportCount(r2, "0x100"), 100) << r2;
    EXPECT_LE(reportCount(r2, "0x100"), sent) << r2;
    EXPECT_EQ(reportCount(r1, "0x100"), 0); // never back to its sender

    // The second program: the first peer's frames on its CAN_A, and on its CAN_B (which takes
    // every standard frame) the first program's heartbeats beside them and its own.
    const auto ergs2 = resultFiles(project / "SimOutput" / "Two");
    ASSERT_EQ(ergs2.size(), 1u);
    const ErgResult r2e = readErg(ergs2[0]);
    const double aRx = sum(r2e["CANIf.CAN_A.Rx"]), bRx = sum(r2e["CANIf.CAN_B.Rx"]),
                 own = sum(r2e["CANIf.CAN_A.Tx"]);
    EXPECT_GT(aRx, 100);
    EXPECT_LE(aRx, sent);
    EXPECT_GT(bRx - aRx - own, 10) << "no heartbeat of the first program in the second";
    if (!HasFailure()) fs::remove_all(dir);
}

// The example's interface vcan0 on the kernel's virtual CAN device: can-utils' cansend reaches
// it, and candump and python-can's socketcan bus see the heartbeat it sends.
TEST(CANPeerRun, TheInterfaceVcan0RunsOnTheKernelsVirtualCANDevice)
{
    const int s = socket(PF_CAN, SOCK_RAW, 1 /* CAN_RAW */);
    if (s < 0) GTEST_SKIP() << "this kernel offers no CAN sockets (tried socket(PF_CAN, SOCK_RAW))";
    close(s);
    if (if_nametoindex("vcan0") == 0)
        GTEST_SKIP() << "no device vcan0: ip link add dev vcan0 type vcan && ip link set up vcan0";
    if (!pythonCan() || system("command -v cansend candump >/dev/null") != 0)
        GTEST_SKIP() << "can-utils and python3-can are needed (scripts/deps.sh installs them)";
    const fs::path dir = copyExampleProject("vtx-vcan0");
    ASSERT_FALSE(dir.empty());
    const fs::path project = dir / "Project";
    fs::create_directories(dir / "one");
    ASSERT_TRUE(replaceInProjectFile("Data/TestRun/CANPeer", "DStore.Quantities.normal:\n",
                                     "DStore.Quantities.normal:\n\tCANIf.vcan0.Rx\n")(project));
    const pid_t dump = spawn({"/bin/sh", "-c", "exec candump -n 5 -T 6000 vcan0"}, dir / "candump.out");
    const pid_t one = startVantorixIn(dir / "one", project,
                                      withLenientCycles({"-dstore", "-io", "can", "-rt", "-kv", "IO.CAN.Heartbeat",
                                                         "vcan0 0x321 10", "CANPeer"}),
                                      "One", {{"VK_vBUS_PORT", std::to_string(freePortBlock(4))}});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(system("cansend vcan0 123#0102030405060708"), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string py = "import can\nb = can.Bus(interface='socketcan', channel='vcan0')\n"
                           "m = b.recv(3)\nprint('heartbeat' if m is not None and m.arbitration_id == "
                           "0x321 else 'none')\n";
    const pid_t pyc = spawn({"/usr/bin/python3", "-c", py}, dir / "python.out");
    EXPECT_EQ(waitAll({pyc, dump}, 10000), 0);
    EXPECT_EQ(waitAll({one}, 60000 * ChildCpuFactor), 0) << exampleRunLog(dir / "one", project, "One");
    EXPECT_NE(slurpFile(dir / "candump.out").find("321"), std::string::npos);
    EXPECT_NE(slurpFile(dir / "python.out").find("heartbeat"), std::string::npos);
    const auto ergs = resultFiles(project / "SimOutput" / "One");
    ASSERT_EQ(ergs.size(), 1u);
    EXPECT_GE(sum(readErg(ergs[0])["CANIf.vcan0.Rx"]), 10);
    if (!HasFailure()) fs::remove_all(dir);
}

} // namespace
