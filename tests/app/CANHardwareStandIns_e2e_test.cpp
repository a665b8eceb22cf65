// The example's template of CAN hardware interfaces (Data/Config/CANIfParameters_Hardware:
// CAN_A on PCAN, CAN_B on a VN1630, CAN_C on SVB) run as a user with the vendors' libraries
// would, the libraries being the tests' stand-ins on their one in-memory bus: "vantorix -dstore
// -io can -kv CANIfParameters CANIfParameters_Hardware CANPeer" starts all three adapters, and
// every frame that goes out on CAN_A (the rest-bus simulation's and the heartbeat 0x321)
// comes in on CAN_B and on CAN_C.
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

size_t occurrences(const std::string &text, const std::string &part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(CANHardwareRun, TheTemplateOnTheStandInLibrariesCarriesEveryFrameOfCAN_AToTheOtherTwo)
{
    const fs::path dir = copyExampleProject("vtx-canhw-standins");
    ASSERT_FALSE(dir.empty());
    const fs::path project = dir / "Project";
    int status = -1;
    ASSERT_TRUE(runVantorixIn(
        dir, project,
        {"-dstore", "-io", "can", "-kv", "CANIfParameters", "CANIfParameters_Hardware", "CANPeer"},
        120000 * ChildCpuFactor, &status, "H",
        {{"LIB_PCANBASIC", PCAN_STANDIN_PATH},
         {"LIB_VXLAPI", VXL_STANDIN_PATH},
         {"LIB_SVB", SVB_STANDIN_PATH},
         {"CANIF", "lR"}, // the layer prints every received frame
         {"PCANIO", ""},
         {"VECTORIO", ""}}));
    const std::string log = exampleRunLog(dir, project);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << log;
    for (const char *m :
         {"CANIf 0 (CAN_A) configuration\n  Module = PCAN, Slot = 5, Channel = 0\n",
          "CANIf 1 (CAN_B) configuration\n  Module = VN1630, Slot = 0, Channel = 0\n",
          "CANIf 2 (CAN_C) configuration\n  Module = SVB, Slot = 0, Channel = 0\n"})
        EXPECT_NE(log.find(m), std::string::npos) << m << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;

    const auto ergs = resultFiles(project / "SimOutput" / "H");
    ASSERT_EQ(ergs.size(), 1u);
    const ErgResult r = readErg(ergs[0]);
    const std::vector<double> &tx = r["CANIf.CAN_A.Tx"], &rxB = r["CANIf.CAN_B.Rx"];
    ASSERT_GT(tx.size(), 3000u);
    double sent = 0, got = 0;
    for (double v : tx) sent += v;
    for (double v : rxB) got += v;
    // The rest-bus simulation's frames of ExampleBus (0x123 every 10 ms, ...) and the heartbeat
    // every 100 cycles go out on CAN_A; CAN_B takes them all in the next cycle (the last one may
    // still be on its way at the end).
    EXPECT_GT(sent, 400);
    EXPECT_GE(got, sent - 1);
    EXPECT_LE(got, sent);
    // CAN_B (classic) and CAN_C (CAN FD records) received the same frames, the heartbeat among
    // them at least once a 100 ms of the 4 s.
    const size_t hbB = occurrences(log, "\nRx[1:0/0] CAN - ID:0x321 (IDE:0)");
    const size_t hbC = occurrences(log, "\nRx[2:0/0] CANFD - ID:0x321 (IDE:0, BRS:0, FDF:0)");
    EXPECT_GE(hbB, 40u) << log;
    EXPECT_EQ(hbC, hbB);
    EXPECT_EQ(occurrences(log, "\nRx[2:0/0] CANFD - ID:"),
              occurrences(log, "\nRx[1:0/0] CAN - ID:"));
    EXPECT_EQ(occurrences(log, "\nRx[0:"), 0u); // nothing comes back to the sender
    fs::remove_all(dir);
}

} // namespace
