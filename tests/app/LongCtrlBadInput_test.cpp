// The program vantorix on the example test runs ACC and AEB with their vehicles' assistance
// settings damaged: an unknown source of the desired acceleration, a sensor the car does not
// carry, a gain that divides set to 0. Each ends the start with exit 1 and names what is wrong.
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs the program on testRun in project; its exit code (-signal).
int runProgram(const fs::path &dir, const fs::path &project, const char *testRun)
{
    int status = 0;
    if (!runVantorixIn(dir, project, {testRun}, 120000 * ChildCpuFactor, &status))
        ADD_FAILURE() << "vantorix did not end";
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

TEST(LongCtrlBadInput, DamagedSettingsStopTheStart)
{
    const struct {
        const char *testRun, *vehicle, *from, *to, *says;
    } cases[] = {
        {"ACC", "MidSizeCarSensorsACC", "AccelCtrl.DesrAccelFunc = ACC",
         "AccelCtrl.DesrAccelFunc = Cruise",
         "AccelCtrl: no supported function 'Cruise' for ax calculation"},
        {"ACC", "MidSizeCarSensorsACC", "RefObjectSensorName = Vhcl.Front",
         "RefObjectSensorName = Vhcl.RadarL",
         "AccelCtrl.ACC: no ObjectSensor found with the name 'Vhcl.RadarL'"},
        {"ACC", "MidSizeCarSensorsACC", "AccelCtrl.ACC.DistMin = 20",
         "AccelCtrl.ACC.DistCtrl.kd = 0",
         "AccelCtrl.ACC: 'AccelCtrl.ACC.DistCtrl.kd' divides and must not be 0"},
        {"AEB", "MidSizeCarSensorsAEB", "RefObjectSensorName = Vhcl.Front",
         "RefObjectSensorName = FrontRadar",
         "VehicleControl GenLongCtrl: no ObjectSensor found with the name 'FrontRadar'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.says);
        const fs::path dir = copyExampleProject("vtx-longctrl-bad");
        ASSERT_FALSE(dir.empty());
        const fs::path project = dir / "Project";
        const fs::path vhcl = project / "Data" / "Vehicle" / c.vehicle;
        std::string text = slurpFile(vhcl);
        const size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        text.replace(at, std::string(c.from).size(), c.to);
        std::ofstream(vhcl, std::ios::binary | std::ios::trunc) << text;

        EXPECT_EQ(runProgram(dir, project, c.testRun), 1);
        const std::string log = exampleRunLog(dir, project);
        EXPECT_NE(log.find(c.says), std::string::npos) << log;
        EXPECT_NE(log.find("SIM_ABORT"), std::string::npos) << log;
        fs::remove_all(dir);
    }
}

} // namespace
