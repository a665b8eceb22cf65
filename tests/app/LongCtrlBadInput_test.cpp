// The program vantorix on the example test runs ACC and AEB with their vehicles' assistance
// settings damaged: an unknown source of the desired acceleration, a sensor the car does not
// carry, a gain that divides set to 0. Each ends the start with exit 1 and names what is wrong.
#include "tests/app/Project_TestUtil.h"
#include "tests/common/Child_TestUtil.h"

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
    const std::string out = (dir / "stdout").string(), err = (dir / "stderr").string();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(project.c_str()) != 0) _exit(90);
        if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(91);
        setenv("VK_HOME", dir.c_str(), 1);
        unsetenv("VK_CMDLINE");
        unsetenv("VK_SESSION");
        execl(VANTORIX_PATH, VANTORIX_PATH, "-nozid", "-hostdir", "H", testRun, (char *)nullptr);
        _exit(92);
    }
    int status = 0;
    if (!waitForExit(pid, 120000 * ChildCpuFactor, &status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "vantorix did not end";
    }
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
        std::string log;
        const fs::path logDir = project / "SimOutput" / "H" / "Log";
        if (fs::exists(logDir))
            for (const auto &e : fs::directory_iterator(logDir)) log += slurpFile(e.path());
        EXPECT_NE(log.find(c.says), std::string::npos) << log;
        EXPECT_NE(log.find("SIM_ABORT"), std::string::npos) << log;
        fs::remove_all(dir);
    }
}

} // namespace
