// A second program as the rest bus's gateway, end to end on loopback: the first program runs
// the example's rest bus (RestBusPeer: Eng sends Engine 0x123 on CAN_A of virtual bus 0, E2E
// profile 1 counter and CRC); the second, connected to the first one's virtual bus 0 with its
// CAN_A and with a CAN_B of its own on its virtual bus 1, runs a rest-bus instance in gateway
// mode whose one route line takes 0x123 from CAN_A to CAN_B. A peer script on the second
// program's bus 1 decodes what arrives there by the example's DBC file: the Engine frames of
// the first program, their CRCs right and their counters one up from frame to frame, and none
// of the heartbeats 0x321 that both programs send on their CAN_A (no route line names them).
#include "tests/app/ExampleRun_TestUtil.h"
#include "tests/app/RealTime_TestUtil.h"
#include "tests/app/VBusPeerReport_TestUtil.h"
#include "tests/common/FreePorts_TestUtil.h"
#include "tests/common/LoopProc_TestUtil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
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

// The exit of a child within ms (killed after): 0 for a clean exit, else its status or -1.
int finished(pid_t pid, int ms)
{
    int status = 0;
    if (!waitForExit(pid, ms, &status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : status;
}

void writeFile(const fs::path &path, const std::string &text)
{
    std::ofstream(path) << text;
}

// The second program's interfaces, rest bus and bus description, beside the example's.
void writeGatewayConfig(const fs::path &config)
{
    writeFile(config / "CANIfParameters_Gw", "#INFOFILE1.1 - Do not remove this line!\n"
                                             "FileIdent = Vantorix-CANIfParameters 2\n"
                                             "CANIf.DeclQuants = 1\n"
                                             "CAN.0 = 0 vCAN\nCAN.0.Channel.0 = CAN_A\nCAN.0.Channel.0.Config = 500000\n"
                                             "CAN.1 = 1 vCAN\nCAN.1.Channel.0 = CAN_B\nCAN.1.Channel.0.Config = 500000\n");
    writeFile(config / "RBSParameters_Gw", "#INFOFILE1.1 - Do not remove this line!\n"
                                           "FileIdent = Vantorix-RBSParameters 2\n"
                                           "RBS.0.BusType = CAN\nRBS.0.ConfigFile = Gateway.dbc.cfg\n"
                                           "RBS.0.CAN_If.0 = CAN_A M0 0 0\nRBS.0.CAN_If.1 = CAN_B M0 1 0\n"
                                           "RBS.0.GwRoute:\n\t0x123 0 0 0 CAN_A CAN_B\n");
    writeFile(config / "Gateway.dbc.cfg", "#INFOFILE1.1 - Do not remove this line!\n"
                                          "FileIdent = Vantorix-CANParameters 1\n"
                                          "PDUMode = 0\nGatewayMode = 1\n");
}

TEST(RestBusGatewayRun, ASecondProgramRoutesEngineByItsRouteLineAndNothingElse)
{
    if (!peerModules())
        GTEST_SKIP() << "python3-can, python3-canmatrix or python3-crccheck is not installed (scripts/deps.sh)";
    const fs::path dir = copyExampleProject("vtx-restbusgw");
    ASSERT_FALSE(dir.empty());
    const fs::path project = dir / "Project";
    writeGatewayConfig(project / "Data" / "Config");
    const int p1 = freePortBlock(4);
    int p2 = freePortBlock(4);
    while (p2 == p1) p2 = freePortBlock(4);
    ASSERT_GT(p1, 0);
    ASSERT_GT(p2, 0);
    fs::create_directories(dir / "one");
    fs::create_directories(dir / "two");
    // Paced at the wall clock on a shared machine: a late cycle is a warning, not the end.
    const std::vector<std::string> lenient = lenientCycleOptions();
    std::vector<std::string> args1 = {"-dstore", "-io", "can", "-rt"};
    args1.insert(args1.end(), lenient.begin(), lenient.end());
    args1.push_back("RestBusPeer");
    const pid_t one = startVantorixIn(dir / "one", project, args1, "One", {{"VK_vBUS_PORT", std::to_string(p1)}});
    ASSERT_GT(one, 0);
    ASSERT_TRUE(listening(p1, 30000 * ChildCpuFactor)) << "the first program does not listen";
    std::vector<std::string> args2 = {"-dstore", "-io", "can", "-rt", "-kv", "CANIfParameters", "CANIfParameters_Gw",
                                      "-kv", "RBSParameters", "RBSParameters_Gw", "-kv", "IO.vBUS.0.Connect",
                                      "127.0.0.1 " + std::to_string(p1)};
    args2.insert(args2.end(), lenient.begin(), lenient.end());
    args2.push_back("CANPeer");
    const pid_t two = startVantorixIn(dir / "two", project, args2, "Two", {{"VK_vBUS_PORT", std::to_string(p2)}});
    ASSERT_GT(two, 0);
    const bool twoListens = listening(p2 + 1, 30000 * ChildCpuFactor);
    const pid_t peer = twoListens ? spawn({"/usr/bin/python3", VBUS_PEER_PY, "--port", std::to_string(p2 + 1),
                                           "--dbc", (project / "Data" / "Config" / "ExampleBus.dbc").string(),
                                           "--check-e2e-p1", "0x123:0x123:3", "--duration", "2.5", "--report",
                                           (dir / "peer.json").string()},
                                          dir / "peer.out")
                                  : -1;
    const int st1 = finished(one, 120000 * ChildCpuFactor), st2 = finished(two, 120000 * ChildCpuFactor);
    const int stPeer = peer > 0 ? finished(peer, 20000) : -1;
    const std::string log1 = exampleRunLog(dir / "one", project, "One"), log2 = exampleRunLog(dir / "two", project, "Two");
    ASSERT_TRUE(twoListens) << "the second program's bus 1 does not listen\n" << log2;
    EXPECT_EQ(st1, 0) << log1;
    ASSERT_EQ(st2, 0) << log2;
    EXPECT_EQ(stPeer, 0) << slurpFile(dir / "peer.out");
    EXPECT_EQ(log2.find("ERROR"), std::string::npos) << log2;
    EXPECT_EQ(log2.find("Failed to route"), std::string::npos) << log2;

    // On the second program's bus 1: Engine as the first program sent it, every CRC right and
    // the counter one up from frame to frame (0 to 14 and round), one frame each 10 ms of the
    // time both programs and the peer overlap.
    const std::string json = slurpFile(dir / "peer.json");
    ASSERT_FALSE(json.empty()) << slurpFile(dir / "peer.out");
    const std::string eng = section(json, "0x123");
    const std::vector<double> counters = numbers(eng, "counters");
    ASSERT_GE(counters.size(), 20u) << json << log2;
    // The peer connects while the second program's first cycle holds the start of its test run,
    // and is taken with that cycle's block: what reached the second program meanwhile goes on
    // to it at once, beside one Engine each 10 ms of its own 2.5 s (a frame sent twice breaks
    // the counter's steps below).
    const size_t held = 100 * ChildCpuFactor; // the Engine frames of a first cycle of up to 1 s (sanitised: 10 s)
    EXPECT_LE(counters.size(), 251u + held) << "more than one Engine each 10 ms of the peer's 2.5 s and the "
                                               "second program's first cycle";
    EXPECT_EQ(numbers(eng, "crc_bad"), std::vector<double>{0}) << json;
    EXPECT_EQ(numbers(eng, "crc_ok"), std::vector<double>{static_cast<double>(counters.size())});
    for (size_t k = 1; k < counters.size(); ++k)
        ASSERT_EQ(counters[k], std::fmod(counters[k - 1] + 1, 15)) << "frame " << k;
    EXPECT_EQ(section(json, "0x321"), "") << "a heartbeat no route line names went through: " << json;

    // What the second program routed it received on its CAN_A first.
    const auto ergs = resultFiles(project / "SimOutput" / "Two");
    ASSERT_EQ(ergs.size(), 1u);
    const ErgResult r2 = readErg(ergs[0]);
    double aRx = 0;
    for (double v : r2["CANIf.CAN_A.Rx"]) aRx += v;
    EXPECT_GE(aRx, static_cast<double>(counters.size()));
    if (!HasFailure()) fs::remove_all(dir);
}

} // namespace
