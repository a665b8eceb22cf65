// The example test run ADASLink as a new user runs it from the README: from the checkout's top
// the ADAS platform's stand-in by its documented command line (tests/cosim/adtf/adasrp_peer.py by
// its path, on a free port in place of 9100, which the copy of the project names instead), then the
// program as "scripts/run.sh ADASLink" runs it ("-nozid -dstore -configext ADASLink ADASLink"
// in a fresh copy of the project, paced in real time). The stand-in answers the hello and sends
// three CAN frames after each position; it prints the hello, then a position every 100 cycles
// whose geographic coordinates follow the car east from the road's reference point, and the
// stop, and ends by itself with the test run. Its frames reach the link's queue; the log holds no
// warning, and the checkout is left as it was.
#include "tests/app/DocumentedRun_TestUtil.h"
#include "tests/app/ExampleRun_TestUtil.h"
#include "tests/cosim/adtf/ExampleOnPorts_TestUtil.h"
#include "tests/cosim/adtf/PeerLog_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A position as the stand-in prints it: time [s], latitude and longitude [1e-7 deg], speed
// [m/s], way since the position before [m], the payload's length [bytes].
struct tPos {
    double t, vx, way;
    long lat, lon;
    int bytes;
};

bool readPosition(const std::string &line, tPos *p)
{
    double lat = 0, lon = 0;
    if (std::sscanf(line.c_str(), "position %lf s, lat %lf, lon %lf, vx %lf m/s, %lf m, %d bytes", &p->t,
                    &lat, &lon, &p->vx, &p->way, &p->bytes) != 6)
        return false;
    p->lat = std::lround(lat * 1e7);
    p->lon = std::lround(lon * 1e7);
    return true;
}

TEST(ADASLink, HelloThenPositionsEvery100CyclesAndFramesQueued)
{
    // The documented command lines, the same in the test run's description.
    const std::string peerLine =
        documentedPeerLine("ADASLink", "tests/cosim/adtf/adasrp_peer.py",
                           "tests/cosim/adtf/adasrp_peer.py --port 9100", "ADASLink");
    ASSERT_FALSE(HasFailure());

    int port = 0;
    const fs::path dir = copyExampleOnPorts("vtx-adaslink", 1, "Data/Config/SimParameters.ADASLink",
                                            "ADASRP.Port = 9100", "ADASRP.Port = ", &port);
    ASSERT_FALSE(dir.empty());
    // In real time, not the example's fastest pace: the stand-in's frames answer each position,
    // and at the fastest pace the run may end before a stand-in slowed by a loaded machine has
    // sent those of its last positions (105 of 117 frames came once), which no check below is
    // about. In real time it has 100 ms for each.
    ASSERT_TRUE(replaceInProjectFile("Data/Config/SimParameters.ADASLink", "SimParam.TAccel = 999\n",
                                     "SimParam.TAccel = 1\n")(dir / "Project"));
    const fs::path project = dir / "Project";
    // The example as shipped: its road's origin at 49 deg north, 8.4 deg east, 100 m up on a
    // flat earth, so driving along x is driving east.
    std::vector<std::string> words = shellWords(peerLine);
    for (std::string &w : words)
        if (w == "9100") w = std::to_string(port);
    const std::set<std::string> top = checkoutTop();
    const pid_t peer = loopproc::spawn(words, dir / "peer.out", VTX_SOURCE_DIR);
    ASSERT_GT(peer, 0);
    for (int i = 0; i < 500 && slurpFile(dir / "peer.out").find("ready") == std::string::npos; i++)
        usleep(10000);
    tPeerRun run;
    runBesidePeer(dir, project, {"-dstore", "-configext", "ADASLink", "ADASLink"}, peer, run);
    if (HasFatalFailure()) return;
    const std::string &log = run.Log, &out = run.Out;
    // The platform's text on a line of its own, indented as the log's other lines.
    EXPECT_NE(log.find("\t\tADASRP: Connection to ADASRP established\n\t\t(ADAS platform stand-in)\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(checkoutTop(), top);

    // hello, the positions, stop, the end: in this order.
    // (the hello goes every send interval until the answer is read: once or a few times)
    const std::vector<std::string> hello = linesWith(out, "hello ");
    ASSERT_GE(hello.size(), 1u) << out;
    for (const std::string &h : hello) EXPECT_EQ(h, "hello Vantorix 14.0 'ADASLink'");
    std::vector<tPos> pos;
    bool afterHello = false, afterStop = false;
    for (const std::string &l : linesWith(out, "")) {
        afterHello = afterHello || l.rfind("hello ", 0) == 0;
        if (l.rfind("position ", 0) == 0) {
            ASSERT_TRUE(afterHello && !afterStop) << l;
            tPos p{};
            ASSERT_TRUE(readPosition(l, &p)) << l;
            pos.push_back(p);
        }
        afterStop = afterStop || l == "stop";
    }
    EXPECT_TRUE(afterStop) << out;
    EXPECT_EQ(linesWith(out, "end: "), std::vector<std::string>{"end: the test run has ended"})
        << out;
    // 4 s simulated: 40 positions, 100 ms of simulation time apart.
    ASSERT_GE(pos.size(), 39u);
    ASSERT_LE(pos.size(), 41u);
    for (const tPos &p : pos) EXPECT_EQ(p.bytes, 57); // a kind-5 payload, nothing more or less
    for (size_t k = 1; k < pos.size(); k++) {
        // (the time is truncated to whole ms: one less when it lies a rounding error below)
        EXPECT_NEAR(pos[k].t - pos[k - 1].t, 0.1, 0.0011) << k;
        // Latitude stays at 49 deg (straight east), longitude grows with the car, whose speed
        // (braking from 80 km/h) falls.
        EXPECT_NEAR(pos[k].lat, 490000000, 20);
        EXPECT_GT(pos[k].lon, pos[k - 1].lon);
        EXPECT_LE(pos[k].vx, pos[k - 1].vx);
    }
    EXPECT_NEAR(pos[0].lon, 84000000, 20000);
    // Straight east on the flat earth, the longitude grows by the distance over N0 cos(lat0)
    // per radian: WGS 84 at 49 deg, 6,390,331.9 m x cos 49 deg = 4,192,434.9 m, 7.31718 mm per
    // 1e-7 deg. The distances sent add up to the way between the first and last position; the
    // tolerance covers the two truncations.
    double way = 0;
    for (size_t k = 1; k < pos.size(); k++) way += pos[k].way;
    EXPECT_GT(way, 40.0);
    EXPECT_NEAR(static_cast<double>(pos.back().lon - pos[0].lon), way / 7.31718e-3, 2);
    EXPECT_NEAR(pos[0].vx, 22.22, 0.3);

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
