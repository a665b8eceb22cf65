// The example test run ADTFLoop as a new user tries it: "vantorix -configext ADTF ADTFLoop" in
// a copy of the example project, with the ADTF session stand-in tests/cosim/adtf/adtf_peer.py
// echoing the output stream ADTFOut as the input stream ADTFIn and the stand-in RPC library as
// the session's. The start waits for the subscription; every 10 cycles ADTFOut carries Car.v
// and Vhcl.Fr1.x, and their echo reaches UserOut_00 and UserOut_01 in the next cycle; the
// session's run level follows the program.
#include "tests/app/ExampleRun_TestUtil.h"
#include "tests/cosim/adtf/ExampleOnPorts_TestUtil.h"
#include "tests/cosim/adtf/PeerLog_TestUtil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(ADTFLoop, OutputEveryTenCyclesEchoedIntoTwoQuantitiesInTheNextCycle)
{
    int base = 0;
    const fs::path dir = adtfExampleCopy("vtx-adtfloop", &base);
    ASSERT_FALSE(dir.empty());
    const fs::path project = dir / "Project";
    // The received elements are declared as quantities too: stored here beside their mappings.
    ASSERT_TRUE(replaceInProjectFile("Data/TestRun/ADTFLoop", "\tUserOut_01\n",
                                     "\tUserOut_01\n\tADTFIn.v\n")(project));
    const pid_t peer = adtfStartPeer(dir, base);
    ASSERT_GT(peer, 0);
    ASSERT_TRUE(loopproc::listening(base, 10000)) << slurpFile(dir / "peer.out");
    int status = -1;
    const bool ended = runVantorixIn(dir, project, {"-dstore", "-configext", "ADTF", "ADTFLoop"},
                                     120000 * ChildCpuFactor, &status);
    kill(peer, SIGTERM);
    waitpid(peer, nullptr, 0);
    const std::string log = exampleRunLog(dir, project);
    ASSERT_TRUE(ended) << log;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    EXPECT_NE(log.find("ADTF module initialized:"), std::string::npos) << log;
    const std::string peerLog = slurpFile(dir / "peer.log");

    const auto ergs = resultFiles(project / "SimOutput" / "H");
    ASSERT_EQ(ergs.size(), 1u) << log;
    const ErgResult erg = readErg(ergs[0]);
    const std::vector<double> &v = erg["Car.v"], &x = erg["Vhcl.Fr1.x"], &u0 = erg["UserOut_00"],
                              &u1 = erg["UserOut_01"], &inV = erg["ADTFIn.v"];
    ASSERT_GE(v.size(), 3900u) << erg.info;
    ASSERT_EQ(u0.size(), v.size());
    ASSERT_EQ(inV.size(), v.size());
    // The car brakes and moves on: both quantities sent change from sample to sample.
    EXPECT_LT(v.back(), v.front() - 1.0);
    EXPECT_GT(x.back(), x.front() + 10.0);

    // Each change of UserOut_00 is the speed of the cycle before, UserOut_01 its position, the
    // declared element ADTFIn.v the same value; the changes come every 10 cycles.
    std::vector<size_t> at;
    for (size_t i = 1; i < u0.size(); i++) {
        if (u0[i] == u0[i - 1]) continue;
        at.push_back(i);
        // Car.v is stored as a float, the double it was sent as in UserOut_00.
        ASSERT_EQ(static_cast<float>(u0[i]), static_cast<float>(v[i - 1])) << "record " << i;
        ASSERT_EQ(u1[i], x[i - 1]) << "record " << i;
        ASSERT_EQ(inV[i], u0[i]) << "record " << i;
    }
    ASSERT_GE(at.size(), 390u) << peerLog;
    for (size_t k = 1; k < at.size(); k++) ASSERT_EQ(at[k] - at[k - 1], 10u) << "change " << k;
    const std::vector<std::string> sent = linesWith(peerLog, "stream ADTFOut 0 1 16 ");
    EXPECT_GE(sent.size(), at.size());
    EXPECT_EQ(linesWith(peerLog, "stream ADTFOut").size(), sent.size())
        << "every sample one fragment of 16 bytes";
    EXPECT_EQ(linesWith(peerLog, "vk_version"), std::vector<std::string>{"vk_version 140000"});
    // Run levels: ready at start-up, running for the test run, ready after it; at the end the
    // level the session had before (3).
    std::vector<std::string> levels = linesWith(peerLog, "runlevel");
    ASSERT_GE(levels.size(), 3u) << peerLog;
    EXPECT_EQ(levels[0], "runlevel 4");
    EXPECT_EQ(levels[1], "runlevel 5");
    EXPECT_EQ(levels.back(), "runlevel 3");
    EXPECT_EQ(linesWith(peerLog, "unsubscribe").size(), 1u);
    fs::remove_all(dir);
}

} // namespace
