// The rest-bus simulation with a peer, as a new user tries it: "vantorix -io can -rt
// RestBusPeer" in a copy of the example project with tests/cosim/vbus/vbus_peer.py on its virtual bus
// 0 as the brake controller. The peer decodes the Engine frames (0x123) by the example's DBC
// file with python3-canmatrix and checks their profile-1 CRCs with python3-crccheck: one every
// 10 ms, the counter 0 to 14 and round again, the speed Car.v x 3.6 to the signal's resolution.
// Its Brake frames (0x200, pressure 30 bar, counter and CRC of profile 1) give the pressure to
// UserOut_00 in the cycle they arrive; from the 100th on, sent with 60 bar and a wrong CRC, they
// leave UserOut_00 at 30. The container frame EngExt (0x124) goes out every 100 ms, ten Engine
// frames between two of them; the peer walks its headers and decodes its PDUs P2 and P3 by
// python3-canmatrix's container decoding (tests/cosim/vbus/ExampleBusContained.dbc): P2's engine
// speed that of the run, P3's mode 0 with the oil temperature of raw 0. The same again with the
// instance in a job of its own.
#include "tests/app/ExampleRun_TestUtil.h"
#include "tests/app/RealTime_TestUtil.h"
#include "tests/app/VBusPeerReport_TestUtil.h"
#include "tests/common/FreePorts_TestUtil.h"
#include "tests/common/LoopProc_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// One example run with the peer on its virtual bus: the program paced at the wall clock on a
// shared machine (a late cycle is a warning, not the end), the peer started once the program
// listens, with peerArgs and its report in peer.json, its frames sent from the run's start on. The run must end well and log no error;
// the peer's report must be there. Fills log and json, or fails the test.
void runWithPeer(const fs::path &dir, const char *example, std::vector<std::string> peerArgs,
                 std::string *log, std::string *json)
{
    const fs::path project = dir / "Project";
    const int port = freePortBlock(4);
    ASSERT_GT(port, 0);
    const pid_t run =
        startVantorixIn(dir, project,
                        withLenientCycles({"-dstore", "-io", "can", "-rt", example}),
                        "H", {{"VK_vBUS_PORT", std::to_string(port)}});
    ASSERT_GT(run, 0);
    ASSERT_TRUE(listening(port, 30000 * ChildCpuFactor)) << "the program does not listen";
    peerArgs.insert(peerArgs.begin(),
                    {"/usr/bin/python3", VBUS_PEER_PY, "--port", std::to_string(port)});
    const fs::path started = dir / "started";
    peerArgs.insert(peerArgs.end(), {"--report", (dir / "peer.json").string(), "--start-file", started.string()});
    const pid_t peer = spawn(peerArgs, dir / "peer.out");
    // The peer's frames begin with the run's first stored cycle: begun at its connection, they
    // could all fall into a start that a loaded machine made longer than their 1.5 s.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(120000 * ChildCpuFactor);
    while (exampleRunLog(dir, project).find("SIMULATE\t") == std::string::npos &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ofstream{started};
    int status = -1;
    ASSERT_TRUE(waitForExit(run, 120000 * ChildCpuFactor, &status));
    int peerStatus = -1;
    if (!waitForExit(peer, 20000, &peerStatus)) kill(peer, SIGKILL);
    *log = exampleRunLog(dir, project);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << *log;
    EXPECT_EQ(log->find("ERROR"), std::string::npos) << *log;
    *json = slurpFile(dir / "peer.json");
    ASSERT_FALSE(json->empty()) << slurpFile(dir / "peer.out");
}

// The run; with inJob the instance runs as its job RBS.0, on copies exchanged once a cycle.
void peerRun(bool inJob)
{
    if (!peerModules())
        GTEST_SKIP() << "python3-can, python3-canmatrix or python3-crccheck is not installed "
                        "(scripts/deps.sh)";
    const fs::path dir = copyExampleProject("vtx-restbuspeer");
    ASSERT_FALSE(dir.empty());
    const fs::path project = dir / "Project";
    if (inJob) {
        ASSERT_TRUE(replaceInProjectFile("Data/Config/RBSParameters", "RBS.0.ExportVarInfo = 1\n",
                                         "RBS.0.ExportVarInfo = 1\nRBS.0.Parallelization = 1\n"
                                         "RBS.0.Parallelization.Timeout = -1\n")(project));
    }
    // The engine speed and the one P2 carries, stored in the copy's results beside the rest.
    ASSERT_TRUE(replaceInProjectFile("Data/TestRun/RestBusPeer", "\tCAN.0.Brk.B1.Pressure\n",
                                     "\tCAN.0.Brk.B1.Pressure\n\tCAN.0.Eng.P2.Rpm\n\tPT.Engine.rotv\n")(project));
    std::string log, json;
    runWithPeer(dir, "RestBusPeer",
                {"--dbc",          (project / "Data" / "Config" / "ExampleBus.dbc").string(),
                 "--check-e2e-p1", "0x123:0x123:3",
                 "--id",           "0x200",
                 "--signals",      "Pressure=30",
                 "--sign-e2e-p1",  "0x200",
                 "--period-ms",    "10",
                 "--count",        "150",
                 "--bad-crc-from", "100",
                 "--bad-signals",  "Pressure=60",
                 "--duration",     "6",
                 "--container",    "0x124:short:" VTX_SOURCE_DIR "/tests/cosim/vbus/ExampleBusContained.dbc"},
                &log, &json);
    if (testing::Test::HasFatalFailure()) return;

    // Engine: every frame's CRC right, the counter one up each frame, 0 to 14 and round, one
    // frame each 10 ms while the peer is connected (its 6 s; the program runs its cycles from
    // before the test run starts to after it ends, the rest bus in all of them).
    const std::string eng = section(json, "0x123");
    const std::vector<double> counters = numbers(eng, "counters"), speeds = numbers(eng, "Speed");
    ASSERT_GE(counters.size(), 100u) << json;
    EXPECT_LE(counters.size(), 601u);
    EXPECT_EQ(numbers(eng, "crc_bad"), std::vector<double>{0}) << json;
    EXPECT_EQ(numbers(eng, "crc_ok"), std::vector<double>{static_cast<double>(counters.size())});
    for (size_t k = 1; k < counters.size(); ++k)
        ASSERT_EQ(counters[k], std::fmod(counters[k - 1] + 1, 15)) << "frame " << k;
    ASSERT_EQ(speeds.size(), counters.size());

    // EngExt: one each 100 ms of the program's cycles (ten Engine frames between two), each
    // holding P2 and P3 of 4 bytes by its headers.
    const std::string ext = section(json, "0x124");
    const std::vector<double> seq = numbers(ext, "seq"), ids = numbers(ext, "id"), lens = numbers(ext, "length"),
                              rpm = numbers(ext, "Rpm"), mode = numbers(ext, "Mode"), oil = numbers(ext, "OilTemp");
    ASSERT_GE(seq.size(), 10u) << json;
    EXPECT_NEAR(double(seq.size()), counters.size() / 10.0, 1.0);
    const std::vector<double> engines = numbers(ext, "291"); // Engine frames since the EngExt before
    ASSERT_EQ(engines.size(), seq.size()) << ext;
    for (size_t k = 1; k < engines.size(); ++k) ASSERT_EQ(engines[k], 10) << "EngExt " << k;
    ASSERT_EQ(ids.size(), 2 * seq.size()) << ext;
    ASSERT_EQ(lens.size(), ids.size());
    ASSERT_EQ(rpm.size(), seq.size());
    ASSERT_EQ(mode.size(), seq.size());
    ASSERT_EQ(oil.size(), seq.size());
    for (size_t k = 0; k < seq.size(); ++k) {
        EXPECT_EQ(ids[2 * k], 0x201) << "P2 first, EngExt " << k;
        EXPECT_EQ(ids[2 * k + 1], 0x202) << "then P3";
        EXPECT_EQ(lens[2 * k], 4);
        EXPECT_EQ(lens[2 * k + 1], 4);
        EXPECT_EQ(mode[k], 0);
        EXPECT_EQ(oil[k], -40) << "raw 0 - 40 degC";
    }

    const auto ergs = resultFiles(project / "SimOutput" / "H");
    ASSERT_EQ(ergs.size(), 1u);
    auto erg = readErg(ergs[0]);
    const std::vector<double> &carV = erg["Car.v"], &user = erg["UserOut_00"], &pressure = erg["CAN.0.Brk.B1.Pressure"];
    ASSERT_GE(carV.size(), 2900u);
    // P2's engine speed is PT.Engine.rotv x 9.549 of some cycle, to the signal's 0.25 rpm, as the
    // program's own quantity is to that step.
    const std::vector<double> &rotv = erg["PT.Engine.rotv"], &rpmQ = erg["CAN.0.Eng.P2.Rpm"];
    ASSERT_EQ(rotv.size(), carV.size());
    ASSERT_EQ(rpmQ.size(), carV.size());
    // The frames of the run's 3 s (30 of 100 ms) carry its engine speed, those before and after
    // it the engine's of cycles that are not stored.
    size_t inRun = 0;
    auto rounded = [](double v) { return std::round(v / 0.25) * 0.25; };
    for (double r : rpm) {
        bool found = false, stored = false;
        for (size_t j = 0; j < rotv.size() && !(found && stored); ++j) {
            found = found || std::fabs(r - rounded(rotv[j] * 9.549)) < 1e-9;
            stored = stored || std::fabs(r - rounded(rpmQ[j])) < 1e-9;
        }
        inRun += found && stored;
    }
    EXPECT_GE(inRun, 28u);
    EXPECT_GT(*std::max_element(rpm.begin(), rpm.end()), 0);
    // The speed decoded by the peer is the speed of some cycle, to the signal's 0.01 km/h.
    for (double s : speeds) {
        bool found = false;
        for (size_t j = 0; j < carV.size() && !found; ++j) found = std::fabs(s - carV[j] * 3.6) <= 0.005 + 1e-9;
        ASSERT_TRUE(found) << "speed " << s;
    }

    // Brake: the pressure reaches the signal and UserOut_00 in the same cycle; never the 60 bar
    // of the frames with a wrong CRC.
    size_t first = 0;
    while (first < user.size() && user[first] == 0) ++first;
    ASSERT_LT(first, user.size()) << "no Brake reached UserOut_00";
    EXPECT_NEAR(pressure[first], 30.0, 1e-9);
    EXPECT_NEAR(user[first], 30.0, 1e-9);
    if (first > 0) {
        EXPECT_EQ(pressure[first - 1], 0) << "the signal not a cycle before the quantity";
    }
    for (size_t k = first; k < user.size(); ++k) ASSERT_NEAR(user[k], 30.0, 1e-9) << "record " << k;
    // The frames with a wrong CRC arrived: their 60 bar reached the signal, not the quantity.
    EXPECT_NEAR(*std::max_element(pressure.begin(), pressure.end()), 60.0, 1e-9);
    if (!::testing::Test::HasFailure()) fs::remove_all(dir);
}

TEST(RestBusPeerRun, ThePeerGetsEngineWithCounterAndCRCAndItsBrakeReachesTheUserQuantity)
{
    peerRun(false);
}

// The same with the instance in a job of its own: the plotted signal and the user quantity move
// as they do in the main loop.
TEST(RestBusPeerRun, InAJobOfItsOwnTheSameReachesPeerAndQuantities)
{
    peerRun(true);
}

// Secured PDUs, as a new user tries them: "vantorix -io can -rt RestBusSecOC" (its vehicle names
// the ECU parameters Data/Config/ECUParameters_RestBusSecOC, taken at this first start) with the
// peer securing and verifying by python3-cryptography's AES-CMAC. Every EngSec (0x120) verifies at the
// peer, its freshness value one above the last; the peer's BrkSec (0x200, pressure 30 + 0.1 n
// bar) reaches the pressure signal and UserOut_00; its forged (frame 100), replayed (115: frame
// 110 again) and mislinked (130) frames carry 60 bar and are refused: BrkSec Invalid, signal and
// quantity never 60 bar and never going back; of the two whose MAC fails the first is warned
// about, and both are counted at the run's end.
TEST(RestBusSecOCRun, SecuredPDUsVerifyBothWaysAndForgedReplayedOrMislinkedOnesAreRefused)
{
    if (system("/usr/bin/python3 -c 'import can, cryptography' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-can or python3-cryptography is not installed (scripts/deps.sh)";
    const fs::path dir = copyExampleProject("vtx-restbussecoc");
    ASSERT_FALSE(dir.empty());
    const fs::path project = dir / "Project";
    std::string log, json;
    runWithPeer(dir, "RestBusSecOC", {"--secoc-key",    "2b7e151628aed2a6abf7158809cf4f3c",
                                      "--check-secoc",  "0x120:0x1234:2",
                                      "--id",           "0x200",
                                      "--secure-brake", "0x2345",
                                      "--forge-at",     "100",
                                      "--replay-at",    "115",
                                      "--bad-link-at",  "130",
                                      "--period-ms",    "10",
                                      "--count",        "150",
                                      "--duration",     "6"},
                &log, &json);
    if (HasFatalFailure()) return;
    EXPECT_EQ(log.find("2b 7e 15 16"), std::string::npos) << "no key bytes in the log";
    size_t warned = 0;
    for (size_t at = log.find("SecOC: PDU 'BrkSec' - Verification failed"); at != std::string::npos;
         at = log.find("SecOC: PDU 'BrkSec' - Verification failed", at + 1))
        ++warned;
    EXPECT_EQ(warned, 1u) << "the PDU's first failed MAC; the next one only counted";
    EXPECT_NE(log.find("         2  MAC verification failed from SecOC-PDU 'BrkSec'"), std::string::npos)
        << "the forged and the replayed frame; the mislinked one fails before the MAC\n"
        << log;

    const std::string eng = section(json, "0x120");
    const std::vector<double> fvs = numbers(eng, "fvs");
    ASSERT_GE(fvs.size(), 100u) << json;
    EXPECT_EQ(numbers(eng, "secoc_bad"), std::vector<double>{0}) << json;
    EXPECT_EQ(numbers(eng, "secoc_ok"), std::vector<double>{static_cast<double>(fvs.size())});
    for (size_t k = 1; k < fvs.size(); ++k) ASSERT_EQ(fvs[k], fvs[k - 1] + 1) << "frame " << k;

    const auto ergs = resultFiles(project / "SimOutput" / "H");
    ASSERT_EQ(ergs.size(), 1u);
    auto erg = readErg(ergs[0]);
    const std::vector<double> &user = erg["UserOut_00"], &pressure = erg["CAN.0.Brk.Brk.Pressure"],
                              &state = erg["CAN_State.0.Brk.BrkSec"];
    ASSERT_GE(user.size(), 2900u);
    ASSERT_EQ(state.size(), user.size());
    size_t first = 0;
    while (first < user.size() && user[first] == 0) ++first;
    ASSERT_LT(first, user.size()) << "no BrkSec reached UserOut_00";
    EXPECT_NEAR(user[first], pressure[first], 1e-9) << "signal and quantity in the same cycle";
    EXPECT_GE(user[first], 30.0 - 1e-9);
    size_t invalid = 0;
    for (size_t k = first + 1; k < user.size(); ++k) {
        ASSERT_LT(pressure[k], 59.0) << "a refused frame's pressure decoded, record " << k;
        ASSERT_GE(user[k], user[k - 1] - 1e-9) << "the quantity went back (a replay taken), record " << k;
        ASSERT_NEAR(user[k], pressure[k], 1e-9) << "record " << k;
        invalid += state[k] == 2 && state[k - 1] != 2;
    }
    EXPECT_EQ(invalid, 3u) << "the forged, the replayed and the mislinked frame";
    // The pressures of the frames after the spoilt ones: each authentic frame was taken.
    EXPECT_NEAR(*std::max_element(user.begin(), user.end()), 30.0 + 0.1 * 149, 0.05);
    if (!::testing::Test::HasFailure()) fs::remove_all(dir);
}

} // namespace
