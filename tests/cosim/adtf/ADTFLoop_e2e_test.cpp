// The example test run ADTFLoop as a new user runs it from the README: from the checkout's top
// the ADTF session's stand-in by its documented command line (tests/cosim/adtf/adtf_peer.py by
// its path, on a block of free ports in place of 8000 and 8001, which the copy of the project
// names instead), then the program as "scripts/run.sh ADTFLoop" runs it (in a fresh copy of the
// project whose lib is the build's, "-nozid -dstore -configext ADTF ADTFLoop"). The start waits
// for the subscription; every 10 cycles ADTFOut carries Car.v and Vhcl.Fr1.x, and their echo
// reaches UserOut_00 and UserOut_01 in the next cycle; the session's run level follows the
// program. The log holds no warning, the stand-in prints what it received and ends by itself
// once the program has unsubscribed, and the checkout is left as it was.
#include "tests/app/DocumentedRun_TestUtil.h"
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
    // The documented command lines, the same in the test run's description.
    const std::string peerLine = documentedPeerLine(
        "ADTFLoop", "tests/cosim/adtf/adtf_peer.py",
        "tests/cosim/adtf/adtf_peer.py --rpc-port 8000 --stream-port 8001 --echo ADTFOut=ADTFIn",
        "ADTF");
    ASSERT_FALSE(HasFailure());

    int base = 0;
    const fs::path dir = copyExampleOnPorts("vtx-adtfloop", 2, "Data/Config/ADTFParameters",
                                            "http://127.0.0.1:8000", "http://127.0.0.1:", &base);
    ASSERT_FALSE(dir.empty());
    const fs::path project = dir / "Project";
    // As scripts/run.sh makes it: the project's lib is the build's, which holds the session's
    // RPC library (its stand-in) where the coupling looks by default.
    fs::create_directory_symlink(fs::path(ADTF_RPC_STANDIN_PATH).parent_path(), project / "lib");
    // The received elements are declared as quantities too: stored here beside their mappings.
    ASSERT_TRUE(replaceInProjectFile("Data/TestRun/ADTFLoop", "\tUserOut_01\n",
                                     "\tUserOut_01\n\tADTFIn.v\n")(project));

    std::vector<std::string> words = shellWords(peerLine);
    for (std::string &w : words) {
        if (w == "8000") w = std::to_string(base);
        if (w == "8001") w = std::to_string(base + 1);
    }
    const std::set<std::string> top = checkoutTop();
    const pid_t peer = loopproc::spawn(words, dir / "peer.out", VTX_SOURCE_DIR);
    ASSERT_GT(peer, 0);
    ASSERT_TRUE(loopproc::listening(base, 10000)) << slurpFile(dir / "peer.out");
    tPeerRun run;
    runBesidePeer(dir, project, {"-dstore", "-configext", "ADTF", "ADTFLoop"}, peer, run);
    if (HasFatalFailure()) return;
    const std::string &log = run.Log, &out = run.Out;
    EXPECT_NE(log.find("ADTF module initialized:"), std::string::npos) << log;
    EXPECT_EQ(linesWith(out, "end: "), std::vector<std::string>{"end: the program unsubscribed"})
        << out;
    EXPECT_EQ(checkoutTop(), top);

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
    ASSERT_GE(at.size(), 390u) << out;
    for (size_t k = 1; k < at.size(); k++) ASSERT_EQ(at[k] - at[k - 1], 10u) << "change " << k;
    // What the stand-in printed: every sample one fragment of 16 bytes, echoed.
    const std::vector<std::string> sent = linesWith(out, "stream ADTFOut: ");
    ASSERT_EQ(sent.size(), 1u) << out;
    std::istringstream in(sent[0].substr(16));
    size_t n = 0;
    std::string rest;
    in >> n;
    std::getline(in, rest);
    EXPECT_GE(n, at.size());
    EXPECT_EQ(rest, " messages of 1 fragment(s), 16 bytes, echoed as ADTFIn");
    EXPECT_EQ(linesWith(out, "vk_version"), std::vector<std::string>{"vk_version 140000"});
    // Run levels: ready at start-up, running for the test run, ready after it; at the end the
    // level the session had before (3).
    std::vector<std::string> levels = linesWith(out, "runlevel");
    ASSERT_GE(levels.size(), 3u) << out;
    EXPECT_EQ(levels[0], "runlevel 4");
    EXPECT_EQ(levels[1], "runlevel 5");
    EXPECT_EQ(levels.back(), "runlevel 3");
    EXPECT_EQ(linesWith(out, "unsubscribe").size(), 1u);
    fs::remove_all(dir);
}

} // namespace
