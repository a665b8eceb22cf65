// The example test run ADASLink as a new user tries it: "vantorix -configext ADASLink
// ADASLink" in a copy of the example project, with the ADAS platform stand-in
// tests/cosim/adasrp_peer.py answering the hello and sending three CAN frames after each
// position. The platform receives the hello and then a position every 100 cycles whose
// geographic coordinates follow the car east from the road's reference point; its frames reach
// the link's queue.
#include "tests/app/ExampleRun_TestUtil.h"
#include "tests/cosim/adtf/ExampleOnPorts_TestUtil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

int32_t field(const std::string &hex, int offset)
{
    return static_cast<int32_t>(
        static_cast<uint32_t>(std::stoul(hex.substr(2 * offset, 8), nullptr, 16)));
}

double fieldDouble(const std::string &hex, int offset)
{
    const uint64_t u = std::stoull(hex.substr(2 * offset, 16), nullptr, 16);
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

TEST(ADASLink, HelloThenPositionsEvery100CyclesAndFramesQueued)
{
    int port = 0;
    const fs::path dir = copyExampleOnPorts("vtx-adaslink", 1, "Data/Config/SimParameters.ADASLink",
                                            "ADASRP.Port = 9100", "ADASRP.Port = ", &port);
    ASSERT_FALSE(dir.empty());
    const fs::path project = dir / "Project";
    // The example as shipped: its road's origin at 49 deg north, 8.4 deg east, 100 m up on a
    // flat earth, so driving along x is driving east.
    const pid_t peer =
        loopproc::spawn({"/usr/bin/python3", ADASRP_PEER_PY, "--port", std::to_string(port),
                         "--frames", "3", "--log", (dir / "peer.log").string()},
                        dir / "peer.out");
    ASSERT_GT(peer, 0);
    for (int i = 0; i < 500 && slurpFile(dir / "peer.out").find("ready") == std::string::npos; i++)
        usleep(10000);
    int status = -1;
    const bool ended =
        runVantorixIn(dir, project, {"-dstore", "-configext", "ADASLink", "ADASLink"},
                      120000 * ChildCpuFactor, &status);
    kill(peer, SIGTERM);
    waitpid(peer, nullptr, 0);
    const std::string log = exampleRunLog(dir, project);
    ASSERT_TRUE(ended) << log;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    EXPECT_NE(log.find("ADASRP: Connection to ADASRP established\n(ADAS platform stand-in)"),
              std::string::npos)
        << log;

    std::vector<std::string> hello, pos;
    std::istringstream in(slurpFile(dir / "peer.log"));
    for (std::string l; std::getline(in, l);) {
        if (l.rfind("hello ", 0) == 0) hello.push_back(l.substr(6));
        if (l.rfind("position ", 0) == 0) pos.push_back(l.substr(9));
        if (l.rfind("position", 0) == 0 || l == "stop") {
            ASSERT_FALSE(hello.empty()) << "before the hello: " << l;
        }
    }
    ASSERT_FALSE(hello.empty());
    EXPECT_EQ(hello[0], "Vantorix 14.0 'ADASLink'");
    // 4 s simulated: 40 positions, 100 ms of simulation time apart.
    ASSERT_GE(pos.size(), 39u);
    ASSERT_LE(pos.size(), 41u);
    for (size_t k = 1; k < pos.size(); k++) {
        ASSERT_EQ(pos[k].size(), 114u);
        // (the time is truncated to whole ms: one less when it lies a rounding error below)
        EXPECT_NEAR(field(pos[k], 44) - field(pos[k - 1], 44), 100, 1) << k;
        // Latitude stays at 49 deg (straight east), longitude grows with the car, whose speed
        // in cm/s (braking from 80 km/h) falls.
        EXPECT_NEAR(field(pos[k], 20), 490000000, 20);
        EXPECT_GT(field(pos[k], 24), field(pos[k - 1], 24));
        EXPECT_LE(field(pos[k], 36), field(pos[k - 1], 36));
    }
    EXPECT_NEAR(field(pos[0], 24), 84000000, 20000);
    // Straight east on the flat earth, the longitude grows by the distance over N0 cos(lat0)
    // per radian: WGS 84 at 49 deg, 6,390,331.9 m x cos 49 deg = 4,192,434.9 m, 7.31718 mm per
    // 1e-7 deg. The distances sent (offset 8) add up to the way between the first and last
    // position; the tolerance covers the two truncations.
    double way = 0;
    for (size_t k = 1; k < pos.size(); k++) way += fieldDouble(pos[k], 8);
    EXPECT_GT(way, 40.0);
    EXPECT_NEAR(field(pos.back(), 24) - field(pos[0], 24), way / 7.31718e-3, 2);
    EXPECT_NEAR(field(pos[0], 36), 2222, 30);

    const auto ergs = resultFiles(project / "SimOutput" / "H");
    ASSERT_EQ(ergs.size(), 1u) << log;
    const ErgResult erg = readErg(ergs[0]);
    const std::vector<double> &received = erg["ADASRP.nMsgReceived"],
                              &lost = erg["ADASRP.nMsgLost"];
    ASSERT_FALSE(received.empty()) << erg.info;
    // Three frames after each position but perhaps the last.
    EXPECT_GE(received.back(), 3.0 * (pos.size() - 1));
    EXPECT_LE(received.back(), 3.0 * pos.size());
    EXPECT_EQ(lost.back(), 0.0);
    fs::remove_all(dir);
}

} // namespace
