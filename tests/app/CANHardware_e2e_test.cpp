// The example's template of CAN hardware interfaces (Data/Config/CANIfParameters_Hardware: one
// PCAN, one Vector and one SVB interface) tried as a new user without the vendors' libraries
// would: "vantorix -io can -kv CANIfParameters CANIfParameters_Hardware CANPeer" ends the
// start-up at the first interface, PCAN, with "PCANIO: Error loading <file>" and exit code 1,
// the file being LIB_PCANBASIC's or, without it, the Linux name libpcanbasic.so.
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

TEST(CANHardwareRun, TheTemplateWithoutVendorLibraryEndsTheStartUpNamingAdapterAndLibrary)
{
    if (void *h = dlopen("libpcanbasic.so", RTLD_NOW | RTLD_LOCAL); h != nullptr) {
        dlclose(h);
        GTEST_SKIP() << "this machine has a PCAN-Basic library";
    }
    // (LIB_PCANBASIC, the file named); "" is as unset.
    const struct {
        const char *Lib, *Named;
    } cases[] = {
        {"", "libpcanbasic.so"},
        {"/nonexistent/libpcanbasic.so.4", "/nonexistent/libpcanbasic.so.4"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Named);
        const fs::path dir = copyExampleProject("vtx-canhw");
        ASSERT_FALSE(dir.empty());
        const fs::path project = dir / "Project";
        int status = -1;
        ASSERT_TRUE(runVantorixIn(
            dir, project,
            {"-io", "can", "-kv", "CANIfParameters", "CANIfParameters_Hardware", "CANPeer"},
            60000 * ChildCpuFactor, &status, "H", {{"LIB_PCANBASIC", c.Lib}, {"PCANIO", ""}}));
        const std::string log = exampleRunLog(dir, project);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << log;
        EXPECT_NE(log.find(std::string("PCANIO: Error loading ") + c.Named), std::string::npos)
            << log;
        // Nothing of the run itself: the interfaces' configuration print comes after them all.
        EXPECT_EQ(log.find("CANIf 0 (CAN_A) configuration"), std::string::npos) << log;
        fs::remove_all(dir);
    }
}

} // namespace
